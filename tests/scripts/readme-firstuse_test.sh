#!/usr/bin/env bash
# The README's "First use" as a newcomer runs it: every shell block of the section, in order,
# in a fresh folder, with the clone's `build/` and `tests/` where the README names them (the
# window's block runs for 30 frames instead of until it is closed). The commands must succeed
# and say what the README says they say.
# Usage: readme-firstuse_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir="$1"
build="$2"
work="$(mktemp -d "$build/readme-firstuse.XXXXXX")"
trap 'rm -rf "$work"' EXIT
script="$work/firstuse.sh"
{
  echo "set -euo pipefail"
  awk '/^## First use$/ {in_section = 1; next} /^## / {in_section = 0}
       in_section && /^```sh$/ {in_block = 1; next}
       in_block && /^```$/ {in_block = 0; next}
       in_block {print}' "$source_dir/README.md" |
    sed -e "s#build/bin/orvanta view \\([^ ]*\\)#build/bin/orvanta view \\1 --frames 30#" \
        -e "s#build/#$build/#g" -e "s#tests/tools/#$source_dir/tests/tools/#g"
} >"$script"
if ! grep -q "orvanta convert" "$script"; then
  echo "FAILED: the README has no First use blocks"
  exit 1
fi
if ! (cd "$work" && bash "$script") >"$work/out.txt" 2>"$work/err.txt"; then
  echo "FAILED: the First use commands stopped:"
  tail -20 "$work/err.txt"
  exit 1
fi
failed=0
expect() {
  if ! grep -qF -- "$1" "$work/out.txt"; then
    echo "FAILED: the First use printed no \"$1\""
    failed=1
  fi
}
expect "projects/cells/cells.ovg"
expect "size: 256 256 60"
expect "channels: 2"
expect "voxel size: 0.5 0.5 2"
expect "25 points"
expect "ivec3(256, 256, 60) vec3(0.5, 0.5, 2.0)"
expect "(1, 256, 256, 2) uint16"
[ -s "$work/cells.png" ] || { echo "FAILED: no cells.png"; failed=1; }
[ "$(head -1 "$work/points.csv" 2>/dev/null)" = "color,x,y,z" ] || { echo "FAILED: points.csv"; failed=1; }
[ "$failed" -eq 0 ] || { cat "$work/out.txt"; exit 1; }
echo "the README's First use ran as written"
