#!/usr/bin/env bash
# Packs the build tree as CPack's .deb and checks it as a fresh system would install it
# (check_run_packages.py with the .deb).
set -euo pipefail
build=$1
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! (cd "$build" && cpack -G DEB -B "$out" > "$out/cpack.log" 2>&1); then
  tail -40 "$out/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
debs=("$out"/*.deb)
python3 "$(dirname "$0")/check_run_packages.py" "$@" "${debs[0]}"
