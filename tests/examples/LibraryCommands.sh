#!/bin/sh
# The viewer's library commands against the sample server, as a user runs them: browse a
# folder, the history listed and changed, a comment with an attachment fetched back and
# edited, then the server stopped and the folder browsed from the cache, also once the
# cache lost the entries' metadata; one slash after a folder's location names the folder;
# a folder that neither the server nor the cache has (nor the content of one never listed
# itself), and a comment or an attachment that the report does not have, are named.
# Fails when a step goes wrong.
set -eu
viewer=$1 server=$2 root=$3
work=$(mktemp -d)
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
. "$(dirname "$0")/serve.sh"
serve "$work/port" --root "$root" --port 0 --generate 20,100
depot=$work/depot
printf 'north-star-7\n' >"$work/password"
# Each command is a process of its own; without a keyring the password is read again.
run() { "$viewer" --depot "$depot" "$@" --password-file "$work/password" >"$work/out" 2>&1; }

run connect "http://127.0.0.1:$port" --user ann
run browse
grep -q '^  folder /Generated' "$work/out"
run browse /Sales
grep -q '^  report /Sales/Q1  Q1$' "$work/out"
grep -q '^  folder /Sales/Archive' "$work/out"
# One slash after a folder's location names the same folder; two name none.
cp "$work/out" "$work/sales"
run browse /Sales/
cmp "$work/out" "$work/sales"
status=0
run browse /Sales// || status=$?
[ "$status" -eq 1 ]
grep -qx 'viewer: no folder /Sales//' "$work/out"
run browse /Generated/F1
grep -q '^  report /Generated/F1/r1  r1$' "$work/out"
# A folder that the server does not have is named, with status 1.
status=0
run browse /Nowhere || status=$?
[ "$status" -eq 1 ]
grep -qx 'viewer: no folder /Nowhere' "$work/out"

# The history as the server keeps it, newest first; a report taken out of it goes from
# the listing and the other stays.
run history
[ "$(grep '^/' "$work/out")" = "$(printf '/Retention/Churn  Churn by region\n/Sales/Q1  Q1')" ]
run history remove /Sales/Q1
[ "$(grep '^/' "$work/out")" = '/Retention/Churn  Churn by region' ]
run history clear
! grep -q '^/' "$work/out"
run history remove /Sales/Q1 && exit 1
grep -q 'not in the history' "$work/out"

printf 'attached bytes' >"$work/notes.txt"
run comments /Sales/Q2 add "looks right" --attach "$work/notes.txt"
id=$(sed -n 's/^added: //p' "$work/out")
run comments /Sales/Q2
grep -q "^$id  ann: looks right$" "$work/out"
grep -q "^  attachment $id/1  notes.txt$" "$work/out"
run comments /Sales/Q2 get-attachment "$id/1" "$work/back.txt"
[ "$(cat "$work/back.txt")" = "attached bytes" ]
# The name it was written to is told with its controls spelled out.
escape=$(printf '\033')
run comments /Sales/Q2 get-attachment "$id/1" "$work/back${escape}.txt"
[ "$(cat "$work/back${escape}.txt")" = "attached bytes" ]
grep -qxF "written: $work/back\x1b.txt" "$work/out"
if grep -q "$escape" "$work/out"; then echo "a raw escape reached the output" >&2; exit 1; fi
run comments /Sales/Q2 reply "$id" "agreed"
run comments /Sales/Q2 edit "$id" "looks right now"
run comments /Sales/Q2
grep -q "^$id  ann: looks right now$" "$work/out"
grep -q "(reply to $id)  ann: agreed$" "$work/out"
# An attachment or a comment that the report does not have is named, with status 1, and
# nothing is written.
status=0
run comments /Sales/Q2 get-attachment "$id/9" "$work/none.txt" || status=$?
[ "$status" -eq 1 ]
grep -qx "viewer: no attachment $id/9" "$work/out"
[ ! -e "$work/none.txt" ]
run comments /Sales/Q2 remove "$id"
status=0
run comments /Sales/Q2 edit "$id" "again" || status=$?
[ "$status" -eq 1 ]
grep -qx "viewer: no comment $id" "$work/out"

# A refused logon is told as such, not as a server out of reach with the cache shown.
printf 'not-the-password\n' >"$work/wrong"
"$viewer" --depot "$depot" browse /Sales --password-file "$work/wrong" >"$work/out" 2>&1 && exit 1
! grep -q '^offline' "$work/out"
! grep -q '^  report ' "$work/out"
grep -q 'UNAUTHORIZED' "$work/out"
run browse /Sales
! grep -q '^offline' "$work/out"

kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
run browse /Sales
grep -q '^offline: ' "$work/out"
grep -q '^  report /Sales/Q1  Q1$' "$work/out"
cp "$work/out" "$work/sales"
run browse /Sales/
cmp "$work/out" "$work/sales"
# Offline, one that the cache does not hold is named as such.
status=0
run browse /Nowhere || status=$?
[ "$status" -eq 1 ]
grep -qx 'viewer: no folder /Nowhere in the cache' "$work/out"
# Nor does it hold the content of a folder that a cached listing names but that was never
# listed itself: it is named as such, not shown as an empty folder.
status=0
run browse /Retention || status=$?
[ "$status" -eq 1 ]
grep -qx 'viewer: no folder /Retention in the cache: the server cannot be reached (.*)' "$work/out"
# A damaged cache whose entries lost their metadata: the listing names them and goes on.
sed -i 's/<meta /<lost /g; s/<\/meta>/<\/lost>/g' "$work"/depot/cache/connectionData/*/folderCache.xml
run browse
grep -q '^  folder (no metadata)$' "$work/out"
echo "library commands: ok"
