#!/bin/sh
# An option that names a file or folder and is given an empty value names none: it is a
# usage error (status 2) that writes nothing, never a command run as though the option
# had been left out (the default depot, no script, no overview, the report's own folder).
set -eu
viewer=$1 hostile=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/here"
refused() {
  option=$1
  shift
  status=0
  (cd "$work/here" && HOME="$work/home" XDG_DATA_HOME="$work/home/data" "$viewer" "$@") >"$work/out" 2>"$work/err" ||
    status=$?
  if [ "$status" -ne 2 ] || ! grep -q "^$option: an empty value names nothing" "$work/err"; then
    echo "status $status for an empty $option: $*" >&2
    cat "$work/err" >&2
    exit 1
  fi
  if [ -n "$(find "$work/home" "$work/here" -mindepth 1)" ]; then
    echo "an empty $option wrote files: $*" >&2
    exit 1
  fi
}
refused --depot --depot "" connections
refused --to --depot "$work/home/depot" open /Sales/Q1 --to ""
refused --script render "$hostile/small-tree.xml" "$hostile/plain-tree.csv" tree.png --script ""
refused --overview render "$hostile/small-tree.xml" "$hostile/plain-tree.csv" tree.png --overview ""
echo "empty values: ok"
