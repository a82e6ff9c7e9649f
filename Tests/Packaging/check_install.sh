#!/usr/bin/env bash
# Installs a build tree into a scratch DESTDIR and checks what a desktop would pick up from it:
# the binary on the desktop entry's Exec, a valid desktop entry and icon, valid AppStream data.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
root="$stage/usr"
expected=(
  bin/quillmere
  share/applications/quillmere.desktop
  share/icons/hicolor/scalable/apps/quillmere.svg
  share/metainfo/org.quillmere.Quillmere.metainfo.xml
)
for path in "${expected[@]}"; do
  [ -e "$root/$path" ] || fail "missing $path"
done
[ -x "$root/bin/quillmere" ] || fail "bin/quillmere is not executable"
# Nothing else: test helpers and benchmarks stay out of a system.
unexpected=$(cd "$stage" && find . -type f | sort | grep -v -x -F -f <(printf './usr/%s\n' "${expected[@]}") || true)
[ -z "$unexpected" ] || fail "unexpected files installed: $unexpected"

entry="$root/share/applications/quillmere.desktop"
desktop-file-validate "$entry" || fail "desktop entry does not validate"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = quillmere ] || fail "Exec is '$(key Exec)'"
[ "$(key Icon)" = quillmere ] || fail "Icon is '$(key Icon)'"
[ "$(key StartupNotify)" = true ] || fail "StartupNotify is '$(key StartupNotify)'"
[ "$(key StartupWMClass)" = quillmere ] || fail "StartupWMClass is '$(key StartupWMClass)'"
[ -n "$(key 'Name\[zh_CN\]')" ] || fail "no Chinese name"

appstreamcli validate --no-net "$root/share/metainfo/org.quillmere.Quillmere.metainfo.xml" >/dev/null ||
  fail "metainfo does not validate"
grep -q '<launchable type="desktop-id">quillmere.desktop</launchable>' \
  "$root/share/metainfo/org.quillmere.Quillmere.metainfo.xml" || fail "metainfo launches another desktop id"
grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/quillmere.svg" || fail "icon is not an SVG"
echo "check_install: ok"
