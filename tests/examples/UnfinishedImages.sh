#!/bin/sh
# An image that cannot be written whole (here a file size limit that the PNG passes, as a
# full disk would stop it) ends the render with status 1 and leaves no part of it: the
# image that was there before stays as it was, and a new name stays free.
set -eu
viewer=$1 data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
"$viewer" render "$data/churn-tree.xml" "$data/churn-tree.csv" "$work/out/tree.png" --size 64x48
cp "$work/out/tree.png" "$work/before.png"
# Larger than the limit, in 512-byte blocks: the file's write fails rather than the
# signal ending the viewer.
limited() { (trap '' XFSZ && ulimit -f 32 && "$viewer" "$@") 2>"$work/err"; }
refused() {
  status=0
  limited "$@" || status=$?
  if [ "$status" -ne 1 ] || ! grep -q '^viewer: cannot write ' "$work/err"; then
    echo "status $status for an image past the limit: $*" >&2
    cat "$work/err" >&2
    exit 1
  fi
}
refused render "$data/network-diagram.xml" "$data/network-diagram.csv" "$work/out/tree.png"
cmp "$work/out/tree.png" "$work/before.png"
refused render "$data/network-diagram.xml" "$data/network-diagram.csv" "$work/out/net.png" \
  --script "$data/network-session.script"
# The view fits and is written whole; its overview does not, and leaves nothing.
refused render "$data/churn-tree.xml" "$data/churn-tree.csv" "$work/out/small.png" --size 64x48 \
  --overview "$work/out/overview.png"
[ "$(ls -A "$work/out" | tr '\n' ' ')" = "small.png tree.png " ]
echo "unfinished images: ok"
