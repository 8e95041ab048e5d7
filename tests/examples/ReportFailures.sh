#!/bin/sh
# The viewer's report commands against a server that refuses every file, print and alert
# list: subscribe, update, open and a collection's subscribe and update end with status 1
# and name the reports whose files did not arrive, as a failed thumbnail, print or alert
# list names its report, and an open that failed keeps no subscription, nor does one whose
# copy failed on a good server, and a copy cut short leaves no part of it; a collection
# whose reports get no package from a third server ends at once, naming them, and one whose
# update check fails is named as not checked; a search whose logon is refused says so.
# Fails when a step goes wrong.
set -eu
viewer=$1 server=$2 root=$3
work=$(mktemp -d)
check_pid=
trap 'kill "$good_pid" "$bad_pid" "$mute_pid" $check_pid 2>/dev/null || true; rm -rf "$work"' EXIT
. "$(dirname "$0")/serve.sh"
start() {
  address=$1
  shift
  serve "$work/$address.port" --root "$root" --port 0 --bind "$address" "$@"
}
start 127.0.0.1
good_pid=$!
start 127.0.0.2 --misbehave files=status:500 --misbehave printReport=status:500 \
  --misbehave getAlertableItems=status:500
bad_pid=$!
start 127.0.0.3 --misbehave getReport=status:500 --misbehave generateReport=status:500
mute_pid=$!
printf 'north-star-7\n' >"$work/password"
pw=$work/password
# Runs the viewer on a depot and expects the exit status $2.
expect() {
  depot=$1 want=$2
  shift 2
  status=0
  "$viewer" --depot "$work/$depot" "$@" --password-file "$pw" >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -ne "$want" ]; then
    echo "viewer $* ended with $status, not $want" >&2
    cat "$work/err" >&2
    exit 1
  fi
}

expect bad 0 connect "http://127.0.0.2:$(head -n 1 "$work/127.0.0.2.port")" --user ann
expect bad 1 subscribe /Sales/Q1
grep -q '^viewer: files did not arrive: /Sales/Q1 (0 of 2 files)$' "$work/err"
expect bad 1 update
grep -q '^viewer: files did not arrive: /Sales/Q1 (0 of 2 files)$' "$work/err"
expect bad 1 open /Sales/Q2 --to "$work/q2"
grep -q '^viewer: files did not arrive: /Sales/Q2 (0 of 1 files)$' "$work/err"
expect bad 0 reports
if grep -q /Sales/Q2 "$work/out"; then echo "a failed open kept a subscription" >&2; exit 1; fi
# A failure that the server words names the report it was about.
expect bad 1 thumbnail /Sales/Q1 "$work/q1.png"
grep -q '^viewer: cannot get the thumbnail of /Sales/Q1: TransportWarning::SERVICE_FAILURE: ' "$work/err"
expect bad 1 print /Sales/Q1 "$work/q1.pdf"
grep -q '^viewer: cannot print /Sales/Q1: TransportWarning::SERVICE_FAILURE: ' "$work/err"
expect bad 1 alerts /Sales/Q1
grep -q '^viewer: cannot list the alerts of /Sales/Q1: TransportWarning::SERVICE_FAILURE: ' "$work/err"
# A collection's reports are shown on their way, and the files that did not come named.
expect bad 1 collections subscribe /Collections/Board
grep -q '^/Retention/Churn: 0 files fetched, 0 of 2 files, 0 bytes, NEW$' "$work/out"
grep -q '^viewer: files did not arrive: .*/Retention/Churn (0 of 2 files)' "$work/err"
grep -q '^viewer: files did not arrive: .*/Sales/Q1 (0 of 2 files)' "$work/err"
if grep -q '^subscribed:' "$work/out"; then echo "a collection without its files was told subscribed" >&2; exit 1; fi
expect bad 1 collections update
grep -q '^checked: /Collections/Board$' "$work/out"
grep -q '^viewer: files did not arrive: .*/Retention/Churn (0 of 2 files)' "$work/err"
# Reports that get no package end the wait at once.
expect mute 0 connect "http://127.0.0.3:$(head -n 1 "$work/127.0.0.3.port")" --user ann
expect mute 1 collections subscribe /Collections/Board
grep -q '^viewer: files did not arrive: .*/Retention/Churn (no package)' "$work/err"

# A collection whose update check the server fails is named as not checked, on the
# listing and as the reason of status 1; it stays subscribed. (The same server, started
# again on its port with the check refused.)
start 127.0.0.4
check_pid=$!
check_port=$(head -n 1 "$work/127.0.0.4.port")
expect check 0 connect "http://127.0.0.4:$check_port" --user ann
expect check 0 collections subscribe /Collections/Board
kill "$check_pid"
wait "$check_pid" 2>/dev/null || true
serve "$work/again.port" --root "$root" --port "$check_port" --bind 127.0.0.4 \
  --misbehave getFlatListOfFavorites=status:500
check_pid=$!
[ "$port" = "$check_port" ]
expect check 1 collections update
grep -q '^not checked: /Collections/Board (TransportWarning::SERVICE_FAILURE: ' "$work/out"
grep -qx 'subscribed collection /Collections/Board: /Sales/Q1 /Retention/Churn' "$work/out"
grep -qx 'viewer: not checked: /Collections/Board' "$work/err"

# A copy into a file that is no folder fails, and the fetched report goes again.
expect good 0 connect "http://127.0.0.1:$(head -n 1 "$work/127.0.0.1.port")" --user ann
: >"$work/a-file"
expect good 1 open /Sales/Q2 --to "$work/a-file"
grep -q "^viewer: cannot write $work/a-file/report.xml: " "$work/err"
expect good 0 reports
grep -q '^no reports$' "$work/out"
# A copy cut short (here by a file size limit that the large report's two large files
# pass, as a full disk would stop them) leaves no part of it: the file it would have
# replaced stays as it was.
expect good 0 subscribe /Retention/Cohorts
mkdir "$work/cohorts"
printf 'before\n' >"$work/cohorts/retention.csv"
printf 'before\n' >"$work/cohorts/cohorts.csv"
status=0
(trap '' XFSZ && ulimit -f 1024 && "$viewer" --depot "$work/good" open /Retention/Cohorts --to "$work/cohorts" \
  --password-file "$pw") >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ]
grep -Eq "^viewer: cannot write $work/cohorts/(retention|cohorts).csv: " "$work/err"
[ "$(cat "$work/cohorts/retention.csv" "$work/cohorts/cohorts.csv")" = "$(printf 'before\nbefore')" ]
[ -z "$(ls -A "$work/cohorts" | grep '^\.')" ]
# On a terminal the wait is one bar on standard error, drawn again in place until every
# file is dealt with, and each report's line comes once the bar's line has ended; a
# failed wait says so after it.
on_terminal() {
  depot=$1
  shift
  status=0
  script -qec "\"$viewer\" --depot \"$work/$depot\" $* --password-file \"$pw\"" /dev/null >"$work/tty-raw" ||
    status=$?
  tr -d '\r' <"$work/tty-raw" >"$work/tty"
}
on_terminal good subscribe /Sales/Q2
[ "$status" -eq 0 ]
tail -n 1 "$work/tty" | grep -qx '/Sales/Q2: 1 file fetched (report.xml), 1 of 1 files, [0-9]* bytes, NEW'
grep -q '^\[ *\] 0/1 assets, .*\[#\{30\}\] 1/1 assets, 0\.0 MB of 0\.0 MB$' "$work/tty"
[ "$(grep -c 'files fetched\|file fetched' "$work/tty")" -eq 1 ]
on_terminal bad subscribe /Sales/Q2
[ "$status" -eq 1 ]
[ "$(tail -n 2 "$work/tty")" = "$(printf '/Sales/Q2: 0 files fetched, 0 of 1 files, 0 bytes, NEW\nviewer: files did not arrive: /Sales/Q2 (0 of 1 files)')" ]
grep -q '\[#\{30\}\] 1/1 assets, 0\.0 MB of 0\.0 MB$' "$work/tty"
# A search whose logon the server refuses says so.
printf 'wrong\n' >"$work/wrong"
"$viewer" --depot "$work/good" search sales --password-file "$work/wrong" >"$work/out" 2>"$work/err"
grep -q '^\[ann@127.0.0.1\] not logged on: TransportWarning::UNAUTHORIZED: ' "$work/out"
echo "report failures: ok"
