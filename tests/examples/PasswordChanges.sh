#!/bin/sh
# The viewer after the server changed the users' passwords, with the desktop's keyring
# holding the old ones: the stored password is refused, a password file given to `logon`
# or to a report command logs on with the new one in its place, and the next commands
# log on with what the keyring now holds, without being given a password. Fails when a
# step goes wrong, or when a password shows in any file of the depot folder or in
# anything the viewer printed.
set -eu
viewer=$1 server=$2 root=$3
work=$(mktemp -d)
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
. "$(dirname "$0")/serve.sh"
cp -r "$root" "$work/changed"
sed -i 's/password="north-star-7"/password="south-wind-3"/; s/password="b3n&amp;co"/password="new-ben-4"/' \
  "$work/changed/catalog.xml"
grep -q 'south-wind-3' "$work/changed/catalog.xml"
grep -q 'new-ben-4' "$work/changed/catalog.xml"
printf 'north-star-7\n' >"$work/ann-old"
printf 'b3n&co\n' >"$work/ben-old"
printf 'south-wind-3\n' >"$work/ann-new"
printf 'new-ben-4\n' >"$work/ben-new"
# Runs the viewer with nothing on standard input and expects the exit status $1.
expect() {
  want=$1
  shift
  status=0
  "$viewer" --depot "$work/depot" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  cat "$work/out" "$work/err" >>"$work/all"
  if [ "$status" -ne "$want" ]; then
    echo "viewer $* ended with $status, not $want" >&2
    cat "$work/err" >&2
    exit 1
  fi
}

serve "$work/port" --root "$root" --port 0
expect 0 connect "http://127.0.0.1:$port" --user ann --password-file "$work/ann-old"
expect 0 connect "http://127.0.0.1:$port" --user ben --password-file "$work/ben-old"
expect 0 browse --connection ann@127.0.0.1
kill "$server_pid"
wait "$server_pid" || true
serve "$work/port" --root "$work/changed" --port "$port"

expect 1 browse --connection ann@127.0.0.1
grep -q '^viewer: TransportWarning::UNAUTHORIZED: ' "$work/err"
expect 1 logon ann@127.0.0.1 --password-file "$work/ann-old"
expect 0 logon ann@127.0.0.1 --password-file "$work/ann-new"
grep -q '^connected: ann@127.0.0.1$' "$work/out"
expect 0 browse --connection ann@127.0.0.1
grep -q '^  folder /Sales  Sales$' "$work/out"

expect 1 browse --connection ben@127.0.0.1
expect 0 subscribe /Sales/Q1 --connection ben@127.0.0.1 --password-file "$work/ben-new"
expect 0 browse /Sales --connection ben@127.0.0.1
grep -q "^  report /Sales/Q1  " "$work/out"
expect 0 connections
grep -q 'ann@127.0.0.1  LOGGEDOFF' "$work/out"
grep -q 'ben@127.0.0.1  LOGGEDOFF' "$work/out"

for password in north-star-7 south-wind-3 'b3n&co' new-ben-4; do
  if grep -rqF "$password" "$work/depot" "$work/all"; then
    echo "the password $password reached a file or the output" >&2
    exit 1
  fi
done
echo "password changes: ok"
