#!/bin/sh
# A search over two https servers whose connections trust certificates of their own (a
# file given to `connect`), with the passwords in the desktop's keyring: each server is
# checked against its own certificates only. The named connection is searched and the
# other is told as not searched; without a name the search is refused; and an impostor
# at the first server's address that holds the certificate trusted for the second never
# receives the first one's password or session. Fails when a step goes wrong, or when
# the password shows in any file of the depot folder or in anything the viewer printed.
set -eu
viewer=$1 server=$2 root=$3 certificates=$4
work=$(mktemp -d)
trap 'kill "$first_pid" "$second_pid" "$impostor_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
first_pid='' second_pid='' impostor_pid=''
. "$(dirname "$0")/serve.sh"
"$certificates" "$work/first-ca"
"$certificates" "$work/second-ca"
password=north-star-7
printf '%s\n' "$password" >"$work/password"
depot=$work/depot
step() {
  status=0
  "$viewer" --depot "$depot" "$@" </dev/null >"$work/out.step" 2>"$work/err.step" || status=$?
  cat "$work/out.step" "$work/err.step" >>"$work/out"
}
has() { grep -q "$1" "$work/out.step"; }

serve "$work/first.port" --root "$root" --port 0 --tls "$work/first-ca/server.pem" "$work/first-ca/server.key"
first_pid=$server_pid first=$port
serve "$work/second.port" --root "$root" --port 0 --bind 127.0.0.2 \
  --tls "$work/second-ca/server.pem" "$work/second-ca/server.key"
second_pid=$server_pid second=$port
step connect "https://127.0.0.1:$first" --user ann --password-file "$work/password" \
  --ca-file "$work/first-ca/authority.pem"
[ "$status" -eq 0 ]
step connect "https://127.0.0.2:$second" --user ann --password-file "$work/password" \
  --ca-file "$work/second-ca/authority.pem"
[ "$status" -eq 0 ]

step search churn --connection ann@127.0.0.1
[ "$status" -eq 0 ]
has '^\[ann@127.0.0.1\] /Retention/Churn  Churn by region$'
has '^\[ann@127.0.0.2\] not searched: it trusts other certificates than ann@127.0.0.1'
step search churn
[ "$status" -eq 1 ]
grep -q '^viewer: the connections trust different certificates' "$work/err.step"

# An impostor at the first server's address, with the certificate trusted for the second.
kill "$first_pid"
wait "$first_pid" 2>/dev/null || true
serve "$work/impostor.port" --root "$root" --port "$first" --log "$work/impostor.log" \
  --tls "$work/second-ca/server.pem" "$work/second-ca/server.key"
impostor_pid=$server_pid
[ "$port" = "$first" ]
for named in ann@127.0.0.1 ann@127.0.0.2; do
  step search churn --connection "$named"
  [ "$status" -eq 0 ]
done
if grep -q '^>' "$work/impostor.log"; then
  echo "the impostor received a request" >&2
  cat "$work/impostor.log" >&2
  exit 1
fi

if grep -rqF "$password" "$work/depot" "$work/out"; then
  echo "the password reached a file or the output" >&2
  exit 1
fi
echo "search trust: ok"
