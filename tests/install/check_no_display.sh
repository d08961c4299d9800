#!/usr/bin/env bash
# Without a screen, ./scripts/run says so and what to do before it installs or builds anything,
# and the application itself says what to do too.
set -euo pipefail
source=$1
sorane=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
fakes=$(mktemp -d)
trap 'rm -rf "$fakes"' EXIT
# Any build or install step leaves its name here.
for tool in cmake sudo apt-get dpkg-query ninja; do
  printf '#!/bin/sh\necho %s >> "%s/called"\nexit 1\n' "$tool" "$fakes" > "$fakes/$tool"
  chmod +x "$fakes/$tool"
done

for case in none wayland; do
  extra=()
  [ "$case" = wayland ] && extra=(WAYLAND_DISPLAY=wayland-0)
  status=0
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$fakes:$PATH" "${extra[@]}" \
        "$source/scripts/run" 2>&1) || status=$?
  [ "$status" -eq 1 ] || fail "scripts/run ($case) exited $status"
  [ ! -e "$fakes/called" ] || fail "scripts/run ($case) ran $(tr '\n' ' ' < "$fakes/called")before it checked the screen"
  rm -f "$fakes/called"
  grep -qF './scripts/demo' <<< "$out" || fail "scripts/run ($case) does not point to ./scripts/demo: $out"
  if [ "$case" = wayland ]; then
    grep -qF 'XWayland' <<< "$out" || fail "scripts/run (wayland) does not ask for XWayland: $out"
  else
    grep -qF 'デスクトップの画面が見つかりません' <<< "$out" || fail "scripts/run does not say the screen is missing: $out"
    grep -qF 'デスクトップにログインして' <<< "$out" || fail "scripts/run does not say what to do: $out"
  fi

  status=0
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${extra[@]}" "$sorane" 2>&1) || status=$?
  [ "$status" -eq 1 ] || fail "sorane ($case) exited $status"
  grep -qF 'デスクトップの画面が見つかりません' <<< "$out" || fail "sorane ($case) does not say the screen is missing: $out"
  if [ "$case" = wayland ]; then
    grep -qF 'XWayland のあるデスクトップで起動してください' <<< "$out" || fail "sorane (wayland) does not say what to do: $out"
  else
    grep -qF 'デスクトップにログインして' <<< "$out" || fail "sorane does not say what to do: $out"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "no display: all checks passed"
