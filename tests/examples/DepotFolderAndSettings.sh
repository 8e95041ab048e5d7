#!/bin/sh
# The viewer's depot folder and its own settings against the sample server over https, as
# a user runs them: a CA file whose path holds a tab, a line end and a backslash is trusted
# again by the next command; a settings file written before such paths were escaped reads
# as it did; a depot named by a file is refused; a depot whose data cannot be written (a
# full disk) or its favorites tree saved makes a command that changed it fail and say so,
# and one that changed nothing (a logon on its way is no change) warn and succeed. Fails
# when a step goes wrong.
set -eu
viewer=$1 server=$2 root=$3 certificates=$4
work=$(mktemp -d)
trap 'kill "$tls_pid" "$plain_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
tls_pid='' plain_pid=''
. "$(dirname "$0")/serve.sh"
"$certificates" "$work/ca"
printf 'north-star-7\n' >"$work/password"
serve "$work/tls.port" --root "$root" --port 0 --tls "$work/ca/server.pem" "$work/ca/server.key"
tls_pid=$server_pid address=https://127.0.0.1:$port
serve "$work/plain.port" --root "$root" --port 0
plain_pid=$server_pid plain_address=http://127.0.0.1:$port
step() {
  status=0
  "$viewer" --depot "$depot" "$@" --password-file "$work/password" </dev/null >"$work/out" 2>&1 || status=$?
}

# Each entry of the settings is one line, whatever its path holds; the next command reads
# the path back as it was given and trusts the server by it.
odd=$work/$(printf 'ca\tdir\nwith\\back\\nslash')
mkdir "$odd"
cp "$work/ca/authority.pem" "$odd/authority.pem"
depot=$work/depot
step connect "$address" --user ann --ca-file "$odd/authority.pem"
[ "$status" -eq 0 ] || { cat "$work/out" >&2; exit 1; }
[ "$(grep -vc '^#' "$depot/viewer-settings")" -eq 1 ]
step logon
[ "$status" -eq 0 ] || { echo "the next command did not trust the CA file it kept:" >&2; cat "$work/out" >&2; exit 1; }
grep -q '^connected: ann@127.0.0.1' "$work/out"

# A file written before values were escaped holds each path as it stands, also one that
# looks escaped.
plain=$work/'plain\new\\dir'
mkdir "$plain"
cp "$work/ca/authority.pem" "$plain/authority.pem"
uuid=$(grep -v '^#' "$depot/viewer-settings" | cut -f 1)
printf '%s\t%s\n' "$uuid" "$plain/authority.pem" >"$depot/viewer-settings"
step logon
[ "$status" -eq 0 ] || { echo "a settings file without escapes read otherwise:" >&2; cat "$work/out" >&2; exit 1; }

# A depot named by a file, or below one, is refused, and the file stays as it was.
printf 'not a depot\n' >"$work/a-file"
for named in "$work/a-file" "$work/a-file/below"; do
  status=0
  "$viewer" --depot "$named" connections >"$work/out" 2>&1 || status=$?
  [ "$status" -eq 1 ] || { echo "--depot $named ended with $status" >&2; exit 1; }
  grep -qx "viewer: cannot keep the depot in $named: .*" "$work/out"
done
[ "$(cat "$work/a-file")" = 'not a depot' ]

# A depot that cannot take its last write: here a file size limit of the blocks that the
# data of one connection takes, as a disk that the report's files filled. The subscribe's
# first write fits, its last (the files fetched) does not: the subscribe says so and ends
# with status 1, and the depot holds no subscribed report that it fetched. A listing, which
# changed nothing, warns of a depot that takes no write at all and succeeds. The output
# goes through a pipe, which the limit leaves alone.
limited() {
  limit=$1
  shift
  (trap '' XFSZ && ulimit -f "$limit" && "$viewer" --depot "$depot" "$@" </dev/null 2>&1 || echo "status $?") |
    cat >"$work/out"
  status=$(sed -n 's/^status //p' "$work/out")
  status=${status:-0}
}
depot=$work/depot-full
"$viewer" --depot "$depot" connect "$plain_address" --user ann --password-file "$work/password" >/dev/null 2>&1
blocks=$((($(wc -c <"$depot/data/depot/depotData.xml") + 511) / 512))
limited "$blocks" subscribe /Sales/Q1 --password-file "$work/password"
[ "$status" -eq 1 ] || { echo "a subscribe whose depot was not written ended with $status" >&2; cat "$work/out" >&2; exit 1; }
grep -qx "viewer: cannot write the depot in $depot: TransportWarning::LOCAL_OPERATION_FAILED: .*" "$work/out"
"$viewer" --depot "$depot" reports --password-file "$work/password" 2>/dev/null >"$work/reports"
! grep -q ' NEW ' "$work/reports" || { echo "the depot kept the subscribe that failed" >&2; exit 1; }
limited 0 connections
[ "$status" -eq 0 ] || { echo "a listing on a full disk ended with $status" >&2; cat "$work/out" >&2; exit 1; }
grep -q '^[0-9a-f]*  ann@127.0.0.1  ' "$work/out"
grep -qx "viewer: warning: cannot write the depot in $depot: TransportWarning::LOCAL_OPERATION_FAILED: .*" "$work/out"

# A command that only logs on on its way changes nothing that its user asked for, though the
# logon is written: a browse on that disk (which logs on first) and a share (whose request
# logs the connection on by itself) show what they were asked, warn and succeed. A logon,
# which is what was asked for, fails.
limited 0 browse --password-file "$work/password"
[ "$status" -eq 0 ] || { echo "a browse on a full disk ended with $status" >&2; cat "$work/out" >&2; exit 1; }
grep -qx '  folder /Sales  Sales' "$work/out"
grep -qx "viewer: warning: cannot write the depot in $depot: TransportWarning::LOCAL_OPERATION_FAILED: .*" "$work/out"
limited 0 share /Sales/Q1 --password-file "$work/password"
[ "$status" -eq 0 ] || { echo "a share on a full disk ended with $status" >&2; cat "$work/out" >&2; exit 1; }
grep -q '^http' "$work/out"
grep -qx "viewer: warning: cannot write the depot in $depot: TransportWarning::LOCAL_OPERATION_FAILED: .*" "$work/out"
limited 0 logon --password-file "$work/password"
[ "$status" -eq 1 ] || { echo "a logon on a full disk ended with $status" >&2; cat "$work/out" >&2; exit 1; }

# A favorites tree that cannot be saved, its file's place taken by a folder that no write
# replaces, while the data is written as ever: a command that changed the favorites says so
# and ends with status 1, one that only listed them warns and succeeds.
depot=$work/depot-full
step favorites
[ "$status" -eq 0 ] || { cat "$work/out" >&2; exit 1; }
tree=$(echo "$depot"/cache/connectionData/*/favoritesCache.xml)
rm "$tree" && mkdir "$tree"
step favorites add /Sales/Q2
[ "$status" -eq 1 ] || { echo "a favorites add whose tree was not saved ended with $status" >&2; cat "$work/out" >&2; exit 1; }
grep -qx "viewer: cannot write the depot in $depot: TransportWarning::LOCAL_OPERATION_FAILED: .*" "$work/out"
step favorites
[ "$status" -eq 0 ] || { echo "a favorites listing whose tree was not saved ended with $status" >&2; cat "$work/out" >&2; exit 1; }
grep -qx "viewer: warning: cannot write the depot in $depot: TransportWarning::LOCAL_OPERATION_FAILED: .*" "$work/out"
rmdir "$tree"
step favorites
[ "$status" -eq 0 ] && ! grep -q 'cannot write' "$work/out" || { cat "$work/out" >&2; exit 1; }

# A logon that lifts a lock-out is a change of its own: the file keeps the refused password
# until it is written. Here the server refused the password for a while, then took it again.
restart_plain() {
  kill "$plain_pid"
  wait "$plain_pid" || true
  serve "$work/plain.port" --root "$1" --port "${plain_address##*:}"
  plain_pid=$server_pid
}
cp -r "$root" "$work/changed"
sed -i 's/password="north-star-7"/password="south-wind-3"/' "$work/changed/catalog.xml"
restart_plain "$work/changed"
step browse
[ "$status" -eq 1 ] || { echo "a browse with a refused password ended with $status" >&2; cat "$work/out" >&2; exit 1; }
restart_plain "$root"
limited 0 browse --password-file "$work/password"
[ "$status" -eq 1 ] || { echo "a browse whose logon lifted a lock-out ended with $status" >&2; cat "$work/out" >&2; exit 1; }
grep -qx "viewer: cannot write the depot in $depot: TransportWarning::LOCAL_OPERATION_FAILED: .*" "$work/out"
echo "depot folder and settings: ok"
