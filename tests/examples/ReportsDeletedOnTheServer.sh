#!/bin/sh
# The viewer's report commands on reports that the server does not have: a subscribe of
# a location the server does not know ends with status 1 and keeps no subscription (also
# after one whose logon was refused), and a report that the server deleted since it was
# subscribed is told as deleted by `update`, which checks the others and is no failure for
# it, also when it is the only one. Fails when a step goes wrong.
set -eu
viewer=$1 server=$2 root=$3
work=$(mktemp -d)
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
. "$(dirname "$0")/serve.sh"
# The fixture without /Sales/Q2.
cp -r "$root" "$work/without-q2"
sed -i '/<report location="\/Sales\/Q2"/,/<\/report>/d' "$work/without-q2/catalog.xml"
! grep -q '<report location="/Sales/Q2"' "$work/without-q2/catalog.xml"
printf 'north-star-7\n' >"$work/password"
# Runs the viewer and expects the exit status $1.
expect() {
  want=$1
  shift
  status=0
  "$viewer" --depot "$work/depot" "$@" --password-file "$work/password" >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -ne "$want" ]; then
    echo "viewer $* ended with $status, not $want" >&2
    cat "$work/out" "$work/err" >&2
    exit 1
  fi
}

# The server is started again on its port below: an address that no other test binds keeps
# the port free for it meanwhile, where one on 127.0.0.1 could go to another test's socket.
address=127.0.0.5
serve "$work/port" --root "$root" --port 0 --bind "$address"
expect 0 connect "http://$address:$port" --user ann
expect 1 subscribe /Sales/Nowhere
grep -q '^viewer: TransportWarning::RESOURCE_NOT_FOUND: ' "$work/err"
expect 0 reports
grep -q '^no reports$' "$work/out"
# A subscribe whose logon is refused never reaches the server; once it does, the server
# does not know the location, and nothing is kept of either attempt.
printf 'not-the-password\n' >"$work/wrong-password"
status=0
"$viewer" --depot "$work/depot" subscribe /Sales/Nowhere --password-file "$work/wrong-password" </dev/null \
  >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ]
# The refused logon leaves the pending subscription that the next one must not keep.
expect 0 reports
grep -q '/Sales/Nowhere  SUBSCRIBING  ' "$work/out"
expect 1 subscribe /Sales/Nowhere
grep -q '^viewer: TransportWarning::RESOURCE_NOT_FOUND: ' "$work/err"
expect 0 reports
grep -q '^no reports$' "$work/out"
expect 0 subscribe /Sales/Q1
expect 0 subscribe /Sales/Q2
kill "$server_pid"
wait "$server_pid" || true
first_port=$port
serve "$work/port" --root "$work/without-q2" --port "$first_port" --bind "$address"
[ "$port" = "$first_port" ]

# The check finds Q2 deleted; the next one no longer asks about it.
for _ in 1 2; do
  expect 0 update
  grep -q '^deleted on the server: /Sales/Q2 ' "$work/out"
  grep -q '^/Sales/Q1: 0 files fetched, 2 of 2 files' "$work/out"
done
expect 0 remove /Sales/Q1
expect 0 update
grep -q '^deleted on the server: /Sales/Q2 ' "$work/out"
! grep -q "^viewer: " "$work/err"
expect 0 remove /Sales/Q2
expect 0 update
grep -q '^no reports$' "$work/out"
echo "deleted reports: ok"
