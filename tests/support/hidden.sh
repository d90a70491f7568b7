#!/usr/bin/env bash
# Runs a test program in a mount namespace of its own where every file of the shared library
# NAME (libssl, libmagic, ...) that the system's loader could find is covered by an empty file;
# the system itself is not touched.
#
#   hidden.sh NAME PROGRAM [arguments...]
#
# Exits 77 (skipped) when this machine allows no private mount namespace.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: hidden.sh NAME PROGRAM [arguments...]" >&2; exit 2; }
name=$1
shift
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "no private mount namespace here: skipped"
  exit 77
fi
shopt -s nullglob
files=$( (ldconfig -p | awk -v lib="$name.so" 'index($1, lib) == 1 {print $NF}' || true
          printf '%s\n' /lib*/"$name".so* /usr/lib*/"$name".so* /usr/lib/*/"$name".so*) |
  xargs -r -n1 readlink -f | sort -u)
exec unshare --mount --propagation private bash -c '
  for f in '"$(echo $files)"'; do mount --bind /dev/null "$f"; done
  exec "$@"' hidden "$@"
