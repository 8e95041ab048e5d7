#!/bin/sh
# The viewer's depot commands against the sample server, as a user runs them: connect with
# the password on standard input, list, log off, a wrong password, a second viewer on the
# depot that waits for the first, disconnect; a password file or line loses one line
# ending, LF or CRLF, and nothing else; a password file that is a pipe logs on too; a uuid
# edited into the depot file is listed cut where a character starts, its controls spelled
# out. Fails when a step goes wrong, or when the password shows in any file of the depot
# folder or in anything the viewer printed.
set -eu
viewer=$1 server=$2 root=$3
work=$(mktemp -d)
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
. "$(dirname "$0")/serve.sh"
serve "$work/port" --root "$root" --port 0
password=north-star-7
depot=$work/depot
run() { "$viewer" --depot "$depot" "$@" >>"$work/out" 2>&1; }

printf '%s\n' "$password" | run connect "http://127.0.0.1:$port" --user ann
grep -q '^schema version: 8$' "$work/out"
run connections
grep -q 'ann@127.0.0.1  LOGGEDOFF' "$work/out"
# A depot file edited by hand may give the connection any uuid. Lists a copy of the depot
# whose data file the sed script $1 edits, into "$work/edited".
list_edited() {
  rm -rf "$work/depot-edited"
  cp -R "$work/depot" "$work/depot-edited"
  sed "$1" "$work/depot/data/depot/depotData.xml" >"$work/depot-edited/data/depot/depotData.xml"
  "$viewer" --depot "$work/depot-edited" connections >"$work/edited"
}
# An "é" where the listing cuts the uuid: the uuid shows up to that character, not half of it.
list_edited 's/<Connection uuid="\([0-9a-f]\{11\}\)[0-9a-f]*"/<Connection uuid="\1\&#xE9;x"/'
grep -q '^[0-9a-f]\{11\}  ann@127.0.0.1  LOGGEDOFF$' "$work/edited" ||
  { echo "the listing cut an edited uuid inside a character" >&2; exit 1; }
# A line break in the uuid is spelled out: the connection stays on one line of the listing.
list_edited 's/<Connection uuid="[^"]*"/<Connection uuid="ab\&#xD;\&#xA;cdefghijklmn"/'
grep -qxF 'ab\r\ncdefghij  ann@127.0.0.1  LOGGEDOFF' "$work/edited" ||
  { echo "the listing printed an edited uuid's line break" >&2; exit 1; }
# A connection is named by a unique prefix of its uuid too; a prefix of several names none.
list_edited 's/<Connection uuid="[^"]*"/<Connection uuid="0123abcd"/'
"$viewer" --depot "$work/depot-edited" logoff 0123 >"$work/edited"
grep -qx 'logged off: ann@127.0.0.1' "$work/edited"
printf 'tethered-9\n' | "$viewer" --depot "$work/depot-edited" connect "http://127.0.0.1:$port" --user tess \
  >/dev/null 2>&1
sed 's/<Connection uuid="[0-9a-f]\{16,\}"/<Connection uuid="0123ef"/g' "$work/depot-edited/data/depot/depotData.xml" \
  >"$work/depot-edited/data/depot/both.xml"
mv "$work/depot-edited/data/depot/both.xml" "$work/depot-edited/data/depot/depotData.xml"
status=0
"$viewer" --depot "$work/depot-edited" logoff 0123 >"$work/edited" 2>&1 || status=$?
[ "$status" -eq 1 ]
grep -qx 'viewer: "0123" names several connections' "$work/edited"
status=0
"$viewer" --depot "$work/depot-edited" logoff 0124 >"$work/edited" 2>&1 || status=$?
[ "$status" -eq 1 ]
grep -qx 'viewer: no connection "0124"' "$work/edited"
run logoff ann@127.0.0.1
status=0
printf 'wrong\n' | run connect "http://127.0.0.1:$port" --user ben || status=$?
[ "$status" -eq 1 ]
grep -q 'TransportWarning::UNAUTHORIZED' "$work/out"
status=0
run logon nobody || status=$?
[ "$status" -eq 1 ]
status=0
"$viewer" --depot "$depot" connect >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ]
if grep -rq "$password" "$work/depot" "$work/out"; then
  echo "the password reached a file or the output" >&2
  exit 1
fi
# A second viewer on the depot waits until the first is done with it, so that neither
# writes over what the other kept.
exec 9<"$work/depot"
flock 9
"$viewer" --depot "$depot" connections >"$work/waited" 2>"$work/waiting" 9<&- &
waiter=$!
# The viewer may write its line in pieces: the line is read once it ends.
until [ "$(wc -l <"$work/waiting")" -gt 0 ] || [ -s "$work/waited" ]; do :; done
grep -q "^viewer: waiting for another viewer to finish with $work/depot$" "$work/waiting"
[ ! -s "$work/waited" ]
flock -u 9
exec 9<&-
wait "$waiter"
grep -q 'ann@127.0.0.1' "$work/waited"
# The folder it waits for is told with its controls spelled out.
escaped=$work/depot$(printf '\033')
mkdir "$escaped"
exec 9<"$escaped"
flock 9
: >"$work/waiting-escaped"
"$viewer" --depot "$escaped" connections >"$work/waited-escaped" 2>>"$work/waiting-escaped" 9<&- &
waiter=$!
until [ "$(wc -l <"$work/waiting-escaped")" -gt 0 ] || [ -s "$work/waited-escaped" ]; do :; done
[ ! -s "$work/waited-escaped" ]
flock -u 9
exec 9<&-
wait "$waiter"
grep -qxF "viewer: waiting for another viewer to finish with $work/depot\x1b" "$work/waiting-escaped"
run disconnect ann@127.0.0.1
run connections
tail -n 1 "$work/out" | grep -q '^no connections$'

# One line ending, LF or CRLF, is no part of the password; every other character is.
case=0
for form in 'good:%s\n' 'good:%s\r\n' 'good:%s' 'good:%s\n\r\nnext\n' 'bad:%s\r\r\n' 'bad:%s \n' 'bad:%s\r'; do
  case=$((case + 1))
  want=${form%%:*}
  printf "${form#*:}" "$password" >"$work/password-$case"
  status=0
  "$viewer" --depot "$work/depot-$case" connect "http://127.0.0.1:$port" --user ann \
    --password-file "$work/password-$case" >/dev/null 2>&1 || status=$?
  if { [ "$want" = good ] && [ "$status" -ne 0 ]; } || { [ "$want" = bad ] && [ "$status" -ne 1 ]; }; then
    printf 'a password file written %s ended the logon with %s\n' "${form#*:}" "$status" >&2
    exit 1
  fi
done
printf '%s\r\n' "$password" | "$viewer" --depot "$work/depot-stdin" connect "http://127.0.0.1:$port" --user ann >/dev/null 2>&1
# A password file that is a pipe is read once.
printf '%s\n' "$password" | "$viewer" --depot "$work/depot-pipe" connect "http://127.0.0.1:$port" --user ann \
  --password-file /dev/stdin >/dev/null 2>&1
# A server that takes no guests refuses a guest's connect, and no connection is kept.
status=0
"$viewer" --depot "$work/depot-guest" connect "http://127.0.0.1:$port" --guest </dev/null >/dev/null \
  2>"$work/guest" || status=$?
[ "$status" -eq 1 ]
grep -q '^viewer: TransportWarning::UNAUTHORIZED: ' "$work/guest"
"$viewer" --depot "$work/depot-guest" connections 2>/dev/null | grep -qx 'no connections'
# A connect whose settings cannot be written (a folder stands in their place) fails and
# keeps no connection: it adds and logs on, or neither.
mkdir -p "$work/depot-unsettled/viewer-settings"
status=0
printf '%s\n' "$password" | "$viewer" --depot "$work/depot-unsettled" connect "http://127.0.0.1:$port" --user ann \
  >/dev/null 2>"$work/unsettled" || status=$?
[ "$status" -eq 1 ]
grep -qx "viewer: cannot write $work/depot-unsettled/viewer-settings" "$work/unsettled"
"$viewer" --depot "$work/depot-unsettled" connections 2>/dev/null | grep -qx 'no connections' ||
  { echo "a connect that failed kept its connection" >&2; exit 1; }

# Without --depot the depot lives below XDG_DATA_HOME, else below HOME, each only when it
# is an absolute path; with neither the viewer says so and makes no folder where it runs.
mkdir "$work/here"
cd "$work/here"
XDG_DATA_HOME="$work/xdg" HOME="$work/home" "$viewer" connections >/dev/null 2>&1
[ -d "$work/xdg/viewer" ]
[ ! -e "$work/home" ]
XDG_DATA_HOME=relative HOME="$work/home" "$viewer" connections >/dev/null 2>&1
[ -d "$work/home/.local/share/viewer" ]
[ ! -e relative ]
status=0
env -u XDG_DATA_HOME -u HOME "$viewer" connections >/dev/null 2>"$work/homeless" || status=$?
[ "$status" -eq 1 ]
grep -q '^viewer: no folder for the depot: neither XDG_DATA_HOME nor HOME names one; give --depot DIR$' "$work/homeless"
[ -z "$(ls -A "$work/here")" ]
# A depot folder spelled with "./", ".." or a doubled slash keeps its connections.
mkdir "$work/here/sub"
for spelled in ./spelled sub/../up "$work//doubled"; do
  printf '%s\n' "$password" | "$viewer" --depot "$spelled" connect "http://127.0.0.1:$port" --user ann >/dev/null 2>&1
  "$viewer" --depot "$spelled" connections 2>/dev/null | grep -q 'ann@127.0.0.1' ||
    { echo "the depot in $spelled kept no connection" >&2; exit 1; }
done
cd - >/dev/null
echo "depot commands: ok"
