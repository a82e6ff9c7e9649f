#!/usr/bin/env bash
# check_protocols.sh <wayland-scanner> <protocols dir>... — our own descriptions of the wlr protocols
# must put on the wire what the packaged upstream copies do. wayland-scanner's interface tables
# hold exactly the wire's part (interface names, versions, message order, argument types, `since`,
# new_id/object interfaces and allow-null); argument names and prose are not in them.
# Exits 77 (skipped) when the packaged copies are missing, 1 under CI=true.
set -euo pipefail
scanner=$1
shift
upstream=$(ls -d /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$upstream" ]; then
  echo "check_protocols: the packaged wlr protocols are missing; scripts/deps installs librust-wayland-protocols-dev" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tables, without the generator's banner and the copyright text copied from the XML.
tables() { "$scanner" private-code "$1" "$2" && sed -n '/^#include <stdlib.h>/,$p' "$2"; }
checked=0
for xml in $(for dir in "$@"; do ls "$dir"/*.xml; done); do
  name=$(basename "$xml")
  [ -f "$upstream/$name" ] || { echo "check_protocols: no packaged $name" >&2; exit 1; }
  if ! diff -u <(tables "$upstream/$name" "$work/upstream.c") <(tables "$xml" "$work/ours.c") >"$work/diff"; then
    echo "check_protocols: $name differs from the packaged copy on the wire:" >&2
    cat "$work/diff" >&2
    exit 1
  fi
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || { echo "check_protocols: no protocol descriptions in $*" >&2; exit 1; }
echo "check_protocols: $checked protocol descriptions match the packaged copies"
