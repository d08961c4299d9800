#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks the application folder it lays out:
# every file in place, the desktop entry and the AppStream metainfo valid, the icons and sounds
# all there, and every package the .deb depends on or recommends installed here.
set -euo pipefail
build=$1
source=$2
IFS=';' read -r -a runtime <<< "$3"
id=com.pelgo.brightfern.vuderoro
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/sorane "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
         "share/icons/hicolor/scalable/apps/$id.svg" \
         share/sorane/sounds/start.oga share/sorane/sounds/stop.oga; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
[ -x "$prefix/bin/sorane" ] || fail "bin/sorane is not executable"

# Every icon of ours, the status icons of the tray and the screens included.
while IFS= read -r icon; do
  cmp -s "$source/data/icons/$icon" "$prefix/share/icons/$icon" || fail "icon not installed: $icon"
done < <(cd "$source/data/icons" && find . -type f | sed 's|^\./||')

desktop="$prefix/share/applications/$id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
for line in "Name=Sorane" "Exec=sorane" "Icon=$id" "Categories=Utility;Accessibility;" "StartupNotify=false"; do
  grep -qxF "$line" "$desktop" || fail "desktop entry lacks $line"
done
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null ||
  { appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || true; fail "appstreamcli validate"; }
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "metainfo does not launch the desktop entry"

for sound in start stop; do
  file="$prefix/share/sorane/sounds/$sound.oga"
  [ "$(soxi -t "$file" 2>/dev/null)" = vorbis ] || fail "$sound.oga is not Ogg Vorbis"
  awk -v d="$(soxi -D "$file" 2>/dev/null || echo 9)" 'BEGIN { exit !(d > 0.05 && d < 1.0) }' ||
    fail "$sound.oga is not a short cue"
done

# The IBus engine, where it was built: the component names the installed program.
component="$prefix/share/ibus/component/sorane.xml"
if [ -f "$component" ]; then
  grep -qF "<exec>$prefix/libexec/sorane-ibus-engine --ibus</exec>" "$component" ||
    fail "the IBus component does not name $prefix/libexec/sorane-ibus-engine"
  [ -x "$prefix/libexec/sorane-ibus-engine" ] || fail "libexec/sorane-ibus-engine is not installed"
fi

# The fcitx5 addon, where it was built: its description names the installed library.
addon="$prefix/share/fcitx5/addon/sorane.conf"
if [ -f "$addon" ]; then
  library=$(sed -n 's/^Library=//p' "$addon")
  [ -f "$library.so" ] || fail "the fcitx5 addon names $library.so, which is not installed"
  case "$library" in "$prefix"/*) ;; *) fail "the fcitx5 addon's library $library is outside $prefix" ;; esac
fi

# scripts/setup installs what the .deb depends on, so the application built here ran with it.
for p in "${runtime[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    fail "package $p of scripts/run-packages.txt is not installed"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "install tree: all checks passed"
