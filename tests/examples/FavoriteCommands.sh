#!/bin/sh
# The viewer's favorites, collections and search against sample servers, as a user runs
# them: favorites into a group and out of it, a group made, renamed and removed, a batch
# that the server takes in part (status 1), a collection subscribed with its reports on
# the device, a search over two servers and the device (the second server has a password
# of its own, which the search is not given, and must never receive the first one's), then
# the favorites and collections from the cache with the servers stopped. Fails when a step
# goes wrong, or when the password shows in any file of the depot folder or in anything
# the viewer printed.
set -eu
viewer=$1 server=$2 root=$3
work=$(mktemp -d)
trap 'kill "$main_pid" "$other_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
. "$(dirname "$0")/serve.sh"
start() { serve "$work/$2.port" --root "$3" --port 0 --bind "$1" --log "$work/$2.log"; }
password=north-star-7 other_password=south-wind-42
# The second server: the same catalog, with ann's password its own.
cp -R "$root" "$work/other-root"
sed -i "s/password=\"$password\"/password=\"$other_password\"/" "$work/other-root/catalog.xml"
grep -q "$other_password" "$work/other-root/catalog.xml"
# The first: the catalog with a collection whose location carries a terminal control
# (U+009B).
cp -R "$root" "$work/main-root"
sed -i 's|</collections>|<collection location="/Collections/Odd\&#x9b;" name="Odd" description="d"><report location="/Sales/Q2"/></collection></collections>|' \
  "$work/main-root/catalog.xml"
start 127.0.0.1 main "$work/main-root"
main_pid=$!
start 127.0.0.2 other "$work/other-root"
other_pid=$!
(umask 077 && printf '%s\n' "$password" >"$work/password" && printf '%s\n' "$other_password" >"$work/other-password")
depot=$work/depot
pw=$work/password
run() { "$viewer" --depot "$depot" "$@" --password-file "$pw" >>"$work/out" 2>>"$work/err"; }
last() { tail -n "$1" "$work/out"; }
has() { grep -q -- "$1" "$work/out.step"; }
step() { : >"$work/out.step"; "$viewer" --depot "$depot" "$@" --password-file "$pw" >"$work/out.step" 2>>"$work/err"; cat "$work/out.step" >>"$work/out"; }

run connect "http://127.0.0.1:$(head -n 1 "$work/main.port")" --user ann
step favorites add /Retention/Churn --group Monthly --connection ann@127.0.0.1
has '^Batch Update Complete - Successful = 1, Failed = 0, Invalid = 0, Pending = 0$'
has '^    /Retention/Churn  Churn by region$'
# A favorite taken out of its group goes from it, and comes back when added again.
step favorites remove /Retention/Churn --group Monthly --connection ann@127.0.0.1
has '^Batch Update Complete - Successful = 1, Failed = 0, Invalid = 0, Pending = 0$'
if has '/Retention/Churn'; then echo "the removed favorite is still listed" >&2; exit 1; fi
step favorites add /Retention/Churn --group Monthly --connection ann@127.0.0.1
has '^    /Retention/Churn  Churn by region$'
# A group that the favorites do not hold is named.
status=0
"$viewer" --depot "$depot" favorites add /Sales/Q1 --group Nowhere --connection ann@127.0.0.1 --password-file "$pw" \
  >"$work/out.step" 2>"$work/err.step" || status=$?
[ "$status" -eq 1 ]
grep -qx 'viewer: no favorites group "Nowhere"' "$work/err.step"
step favorites group add Weekly --connection ann@127.0.0.1
has '^group made: /Favorites/Weekly$'
step favorites group rename Weekly Daily --connection ann@127.0.0.1
has '^  \[group\] Daily (/Favorites/Daily)$'
step favorites group remove Daily --connection ann@127.0.0.1
if has '\[group\] Daily'; then echo "the removed group is still listed" >&2; exit 1; fi
# A group's name is told with its controls spelled out, as the user gave it too.
csi=$(printf '\302\233')
step favorites group add "Odd${csi}" --connection ann@127.0.0.1
step favorites group remove "Odd${csi}" --connection ann@127.0.0.1
has '^group removed: Odd\\u009b$'
if has "$csi"; then echo "a raw control reached the output" >&2; exit 1; fi
# A batch that the server takes only in part shows what the favorites then hold, and
# ends with status 1.
status=0
"$viewer" --depot "$depot" favorites add /Sales/Q2 /No/Such --connection ann@127.0.0.1 --password-file "$pw" >"$work/out.step" \
  2>"$work/err.step" || status=$?
cat "$work/out.step" >>"$work/out"
[ "$status" -eq 1 ]
has '^Batch Update Complete - Successful = 1, Failed = 1, Invalid = 0, Pending = 0$'
has '^  /Sales/Q2  Sales Q2$'
grep -q '^viewer: favorites add: the server did not take 1 of 2 reports$' "$work/err.step"
step collections subscribe /Collections/Board --connection ann@127.0.0.1
has '^subscribed collection /Collections/Board: /Sales/Q1 /Retention/Churn$'
# The collection subscribed is told with its controls spelled out.
step collections subscribe "/Collections/Odd${csi}" --connection ann@127.0.0.1
has '^subscribed: /Collections/Odd\\u009b$'
if has "$csi"; then echo "a raw control reached the output" >&2; exit 1; fi
[ -n "$(find "$work/depot/cache/reports" -name churn.csv -size +0)" ]

"$viewer" --depot "$depot" connect "http://127.0.0.2:$(head -n 1 "$work/other.port")" --user ann \
  --password-file "$work/other-password" >>"$work/out" 2>>"$work/err"
: >"$work/other.log"
step search churn --connection ann@127.0.0.1
has '^\[device\] /Retention/Churn  Churn by region$'
has '^\[ann@127.0.0.1\] /Retention/Churn  Churn by region$'
has '^\[ann@127.0.0.2\] not logged on: no stored password$'
has '^\[ann@127.0.0.2\] not searched'
# The password given for the first server never travelled to the second: it saw no
# logon at all.
if grep -q '^< [0-9]* logon' "$work/other.log"; then
  echo "the search logged on to a server it was given no password for" >&2
  exit 1
fi
kill "$other_pid"
wait "$other_pid" 2>/dev/null || true

kill "$main_pid"
wait "$main_pid" 2>/dev/null || true
step favorites --connection ann@127.0.0.1
has '^offline: the server cannot be reached'
has '^    /Retention/Churn  Churn by region$'
step collections --connection ann@127.0.0.1
has '^  \[collection\] Board pack (/Collections/Board) subscribed$'
# A damaged cache: the collection and a report the device does not know otherwise have
# lost their metadata. The listing names them and goes on.
for cache in "$work"/depot/cache/connectionData/*/collectionsCache.xml; do
  sed -i '0,/<Report uuid="[0-9a-f]*"/s//<Report uuid="0bad0bad"/; s/<meta /<lost /g; s/<\/meta>/<\/lost>/g' "$cache"
done
step collections --connection ann@127.0.0.1
has '^  \[collection\] (no metadata) subscribed$'
has '^    (no metadata: 0bad0bad)$'
# The texts of a damaged cache or depot file are spelled out as every other the viewer
# prints: a line feed in them cannot make a line of its own.
for cache in "$work"/depot/cache/connectionData/*/collectionsCache.xml; do
  sed -i 's/<Report uuid="0bad0bad"/<Report uuid="0bad\&#10;[device] \/Forged  hit"/' "$cache"
done
step collections --connection ann@127.0.0.1
has '^    (no metadata: 0bad\\n\[device\] /Forged  hit)$'
sed -i 's/description="ann@127.0.0.2"/description="ann@127.0.0.2\&#10;forged"/' "$work/depot/data/depot/depotData.xml"
"$viewer" --depot "$depot" connections >"$work/out.step" 2>>"$work/err"
cat "$work/out.step" >>"$work/out"
has '  ann@127.0.0.2\\nforged  '
if grep -q -e '^\[device\] /Forged' -e '^forged' "$work/out"; then
  echo "a text of a damaged file made a line of its own" >&2
  exit 1
fi
step search churn --local
has '^\[device\] /Retention/Churn  Churn by region$'

if grep -rqe "$password" -e "$other_password" "$work/depot" "$work/out"; then
  echo "the password reached a file or the output" >&2
  exit 1
fi
echo "favorite commands: ok"
