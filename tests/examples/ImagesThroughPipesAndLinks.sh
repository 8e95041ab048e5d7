#!/bin/sh
# An image named by a pipe or a link is written through it as it stands: the pipe's reader
# gets the whole PNG and the pipe stays a pipe; the link stays a link and the file it
# points at holds the image. Fails when a step goes wrong.
set -eu
viewer=$1 data=$2
work=$(mktemp -d)
reader=
trap 'if [ -n "$reader" ]; then kill "$reader" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
render() { "$viewer" render "$data/churn-tree.xml" "$data/churn-tree.csv" "$@" --size 64x48; }
render "$work/direct.png"
mkfifo "$work/pipe.png"
cat "$work/pipe.png" >"$work/from-pipe.png" &
reader=$!
render "$work/pipe.png"
# A pipe taken away would leave its reader waiting.
[ -p "$work/pipe.png" ]
wait "$reader"
reader=
cmp "$work/direct.png" "$work/from-pipe.png"
printf 'before\n' >"$work/target.png"
ln -s "$work/target.png" "$work/link.png"
render "$work/link.png"
[ -L "$work/link.png" ]
cmp "$work/direct.png" "$work/target.png"
echo "images through pipes and links: ok"
