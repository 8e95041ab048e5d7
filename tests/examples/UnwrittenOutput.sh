#!/bin/sh
# Commands whose standard output cannot be written (a full disk, a closed descriptor) end
# with status 1 and say so, whether or not they use the depot; the help too.
set -eu
viewer=$1 data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check() {
  status=0
  "$@" 2>"$work/err" || status=$?
  if [ "$status" -ne 1 ] || ! grep -qx 'viewer: the standard output could not be written' "$work/err"; then
    echo "status $status after an unwritten output: $*" >&2
    cat "$work/err" >&2
    exit 1
  fi
}
check "$viewer" inspect "$data/depotData.xml" >/dev/full
check "$viewer" template "$data/decision-tree.xml" >/dev/full
check "$viewer" --depot "$work/depot" connections >/dev/full
check "$viewer" inspect "$data/depotData.xml" >&-
check "$viewer" --help >/dev/full
# What was written is still a success.
"$viewer" inspect "$data/depotData.xml" >"$work/out"
[ -s "$work/out" ]
echo "unwritten output: ok"
