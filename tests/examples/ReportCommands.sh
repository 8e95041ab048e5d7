#!/bin/sh
# The viewer's report commands against the sample server, as a user runs them: share and
# thumbnail of a report not subscribed, subscribe two reports, list them, change an asset
# on the server, update (only that asset comes again), open, print, share, thumbnail,
# alerts, search, remove; a second connection makes --connection necessary; reports whose
# short names are "" and ".." open into a folder of their own; a report whose texts forge
# lines is shown with its controls spelled out; a link planted where a copy is first made
# carries none of it elsewhere, and a pipe, a link or standard output named as the file is
# written through.
# Fails when a step goes wrong, or when a password shows in any file of the depot folder
# or in anything the viewer printed.
set -eu
viewer=$1 server=$2 root=$3
work=$(mktemp -d)
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
# The fixture with two reports whose locations end in names that are no folder.
cp -R "$root" "$work/root"
hostile='<report location="/Retention/()" name="Empty" guid="guid-empty" reposKey="R-2901" author="Chris" lastModified="2026-05-20T09:00:00Z" version="1" keywords="hostile"><package cacheKey="k-empty" dataLevel="interactive" date="2026-05-20T09:00:00Z"><asset name="report.xml" type="report" file="churn/report.xml"/></package></report>'
hostile="$hostile"'<report location="/Retention/.." name="Parent" guid="guid-parent" reposKey="R-2902" author="Chris" lastModified="2026-05-20T09:00:00Z" version="1" keywords="hostile"><package cacheKey="k-parent" dataLevel="interactive" date="2026-05-20T09:00:00Z"><asset name="churn.csv" type="data" file="churn/churn.csv"/></package></report>'
# And one whose texts forge lines and carry a terminal control (U+009B).
hostile="$hostile"'<report location="/Retention/Forged" name="Forged" displayName="Forged&#10;/Sales/Q9&#x9b;1m" guid="guid-forged" reposKey="R-2903" author="Chris" lastModified="2026-05-20T09:00:00Z" version="1" keywords="forged"><package cacheKey="k-forged" dataLevel="interactive" date="2026-05-20T09:00:00Z"><asset name="a&#10;b.xml" type="report" file="churn/report.xml" contentKey="forged-1"/></package><alert name="drop&#10;forged" label="L&#9;x" clause="c" visualElement="v" strategy="s" interval="1" unit="day" subscribers="1"/></report>'
# And one whose location itself carries it.
hostile="$hostile"'<report location="/Retention/Odd&#x9b;" name="Odd" guid="guid-odd" reposKey="R-2904" author="Chris" lastModified="2026-05-20T09:00:00Z" version="1" keywords="odd"><package cacheKey="k-odd" dataLevel="interactive" date="2026-05-20T09:00:00Z"><asset name="report.xml" type="report" file="churn/report.xml"/></package></report>'
awk -v extra="$hostile" '{ print } /<folder location="\/Retention" name="Retention">/ { print extra }' \
  "$root/catalog.xml" >"$work/root/catalog.xml"
. "$(dirname "$0")/serve.sh"
serve "$work/port" --root "$work/root" --port 0 --control
password=north-star-7
(umask 077 && printf '%s\n' "$password" >"$work/password")
depot=$work/depot
pw=$work/password
run() { "$viewer" --depot "$depot" "$@" --password-file "$pw" >>"$work/out" 2>>"$work/err"; }
last() { tail -n "$1" "$work/out"; }

run connect "http://127.0.0.1:$port" --user ann
# A report that is not subscribed has its share link and thumbnail from its folder's
# listing, and stays unsubscribed.
run share /Sales/Q1
last 1 | grep -q "^http://127.0.0.1:$port/share/sales-q1$"
run thumbnail /Sales/Q1 "$work/q1-unsubscribed.png"
[ -s "$work/q1-unsubscribed.png" ]
# One without a share link fails, naming the report.
status=0
run share /Sales/Q2 || status=$?
[ "$status" -eq 1 ]
tail -n 1 "$work/err" | grep -q "/Sales/Q2 has no share link"
run reports
last 1 | grep -q '^no reports$'
run subscribe /Sales/Q1
# Files and reports are listed in the order they finished, which the transfers decide.
last 1 | grep -Eq '^/Sales/Q1: 2 files fetched \((report.xml, data.xml|data.xml, report.xml)\), 2 of 2 files, 196 bytes, NEW$'
run subscribe /Retention/Cohorts
last 1 | grep -q '^/Retention/Cohorts: 4 files fetched .*, 4 of 4 files, 4724736 bytes, NEW$'
run reports
last 2 | grep -q '^Cohorts  /Retention/Cohorts  NEW  100%  4724736 bytes$'
# The list is the device's: without a stored password it needs none.
"$viewer" --depot "$depot" reports </dev/null >>"$work/out" 2>>"$work/err"
last 2 | grep -q '^Cohorts  /Retention/Cohorts  NEW  100%  4724736 bytes$'

# The server gives one asset a new content key; the update fetches that one alone.
curl -s -d '' "http://127.0.0.1:$port/control/changeAsset?location=/Sales/Q1&name=data.xml" >/dev/null
run update
last 2 | grep -q '^/Sales/Q1: 1 file fetched (data.xml), 2 of 2 files, [0-9]* bytes, NEW$'
last 2 | grep -q '^/Retention/Cohorts: 0 files fetched, 4 of 4 files'

run open /Retention/Churn --to "$work/churn"
[ -s "$work/churn/churn.csv" ] && [ -s "$work/churn/report.xml" ]
# The folder it copied into is told with its controls spelled out.
escape=$(printf '\033')
: >"$work/out"
run open /Retention/Churn --to "$work/churn${escape}"
[ -s "$work/churn${escape}/churn.csv" ]
grep -qxF "2 files in $work/churn\x1b" "$work/out"
if grep -q "$escape" "$work/out"; then echo "a raw escape reached the output" >&2; exit 1; fi
run reports
if last 2 | grep -q Churn; then echo "open kept a subscription" >&2; exit 1; fi
# Short names from the server name one folder here, never this folder or its parent.
mkdir "$work/here"
(cd "$work/here" && run open "/Retention/()" && run open /Retention/..)
[ -s "$work/here/report/report.xml" ] && [ -s "$work/here/report/churn.csv" ]
[ "$(ls -A "$work/here")" = report ]
[ ! -e "$work/churn.csv" ]
run print /Sales/Q1 "$work/q1.pdf"
head -c 4 "$work/q1.pdf" | grep -q '%PDF'
# The files that print and thumbnail wrote, and a report removed, are told with their
# controls spelled out, whether the user's or the server's.
run print /Sales/Q1 "$work/q1${escape}.pdf"
last 1 | grep -qxF "printed: $work/q1\x1b.pdf"
run thumbnail /Sales/Q1 "$work/q1${escape}.png"
last 1 | grep -qxF "thumbnail: $work/q1\x1b.png"
csi=$(printf '\302\233')
run subscribe "/Retention/Odd${csi}"
run remove "/Retention/Odd${csi}"
last 1 | grep -qxF 'removed: /Retention/Odd\u009b'
if grep -q "$escape\|$csi" "$work/out"; then echo "a raw control reached the output" >&2; exit 1; fi
# A link left at the name the copy is first made under (in a folder others write to)
# carries no copy to the file it points at.
printf 'kept\n' >"$work/kept"
sh -c 'ln -s "$1" "$2/.q1-linked.pdf.$$.part" && shift 2 && exec "$@"' sh "$work/kept" "$work" \
  "$viewer" --depot "$depot" print /Sales/Q1 "$work/q1-linked.pdf" --password-file "$pw" >>"$work/out" 2>>"$work/err"
[ "$(cat "$work/kept")" = kept ]
[ ! -L "$work/q1-linked.pdf" ] && head -c 4 "$work/q1-linked.pdf" | grep -q '%PDF'
run share /Sales/Q1
last 1 | grep -q "^http://127.0.0.1:$port/share/sales-q1$"
run thumbnail /Sales/Q1 "$work/q1.png"
[ -s "$work/q1.png" ]
# A file named by a pipe or a link is written through it as it stands: the pipe's reader
# gets the whole file and the pipe stays; the link stays and its file holds the copy.
mkfifo "$work/pipe.png"
cat "$work/pipe.png" >"$work/from-pipe.png" &
reader=$!
status=0
run thumbnail /Sales/Q1 "$work/pipe.png" || status=$?
if [ "$status" -ne 0 ]; then
  kill "$reader" 2>/dev/null || true
  echo "a thumbnail into a pipe ended with $status" >&2
  exit 1
fi
wait "$reader"
[ -p "$work/pipe.png" ]
cmp "$work/q1.png" "$work/from-pipe.png"
# Standard output named as the file holds that file alone, be it a pipe or a file.
"$viewer" --depot "$depot" thumbnail /Sales/Q1 /dev/stdout --password-file "$pw" 2>>"$work/err" | cat >"$work/piped.png"
cmp "$work/q1.png" "$work/piped.png"
"$viewer" --depot "$depot" thumbnail /Sales/Q1 /dev/stdout --password-file "$pw" >"$work/sent.png" 2>>"$work/err"
cmp "$work/q1.png" "$work/sent.png"
printf 'before\n' >"$work/target.pdf"
ln -s "$work/target.pdf" "$work/link.pdf"
run print /Sales/Q1 "$work/link.pdf"
[ -L "$work/link.pdf" ]
head -c 4 "$work/target.pdf" | grep -q '%PDF'
run alerts /Sales/Q1
last 1 | grep -q '^revenue-drop  Revenue drops'
run alerts /Sales/Q2
last 1 | grep -qx 'no alerts'
run search sales quarterly
last 1 | grep -q '/Sales/Q1  Q1 & Q2$'

# With a second connection the connection must be named.
printf 'b3n&co\n' | "$viewer" --depot "$depot" connect "http://127.0.0.1:$port" --user ben >/dev/null 2>>"$work/err"
status=0
"$viewer" --depot "$depot" reports --password-file "$pw" >>"$work/out" 2>>"$work/err" || status=$?
[ "$status" -eq 1 ]
run reports --connection ann@127.0.0.1
last 2 | grep -q '/Sales/Q1'
run remove /Sales/Q1 --connection ann@127.0.0.1
last 1 | grep -q '^removed: /Sales/Q1$'
status=0
run remove /Sales/Q1 --connection ann@127.0.0.1 || status=$?
[ "$status" -eq 1 ]

# A server's texts reach the terminal with their controls spelled out.
ann="--connection ann@127.0.0.1"
run subscribe /Retention/Forged $ann
last 1 | grep -q '^/Retention/Forged: 1 file fetched (a\\nb.xml), 1 of 1 files'
run reports $ann
last 2 | grep -q '^Forged\\n/Sales/Q9\\u009b1m  /Retention/Forged  NEW'
run alerts /Retention/Forged $ann
last 1 | grep -q '^drop\\nforged  L\\tx  c$'
# The device's hits and the server's come in the order the legs end.
before=$(wc -l <"$work/out")
run search forged $ann
tail -n +$((before + 1)) "$work/out" | grep -q '/Retention/Forged  Forged\\n/Sales/Q9\\u009b1m$'
run favorites add /Retention/Forged $ann
grep -q '^  /Retention/Forged  Forged\\n/Sales/Q9\\u009b1m$' "$work/out"
if grep -q '^/Sales/Q9\|^b.xml' "$work/out" || LC_ALL=C grep -q "$(printf '\302\233\|\t')" "$work/out"; then
  echo "a server's text reached the output raw" >&2
  exit 1
fi

for secret in "$password" 'b3n&co'; do
  if grep -rqF "$secret" "$work/depot" "$work/out" "$work/err"; then
    echo "a password reached a file or the output" >&2
    exit 1
  fi
done
echo "report commands: ok"
