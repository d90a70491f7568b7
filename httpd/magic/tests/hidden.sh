#!/usr/bin/env bash
# Runs a test program in a mount namespace of its own where every libmagic file that the binding
# of the system could find is covered by an empty file; the system itself is not touched.
#
#   hidden.sh PROGRAM [arguments...]
#
# Exits 77 (skipped) when this machine allows no private mount namespace.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: hidden.sh PROGRAM [arguments...]" >&2; exit 2; }
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "no private mount namespace here: skipped"
  exit 77
fi
shopt -s nullglob
files=$( (ldconfig -p | awk '/libmagic\.so/ {print $NF}' || true; printf '%s\n' /lib*/libmagic.so* /usr/lib*/libmagic.so* /usr/lib/*/libmagic.so*) |
  xargs -r -n1 readlink -f | sort -u)
exec unshare --mount --propagation private bash -c '
  for f in '"$(echo $files)"'; do mount --bind /dev/null "$f"; done
  exec "$@"' hidden "$@"
