#!/usr/bin/env bash
# The engine as `cmake --install` lays it out, in a prefix that is neither the configured one
# nor the build folder: a Python virtual environment. From there, with no library path, no
# Python path and no setting of the engine's in the environment, the installed program
# starts (its RUNPATH finds libOrvanta.so beside it), renders a sample from the prefix's data
# archive, and the environment's python imports the module and opens a project.
# Usage: install_test.sh BUILD_DIR PYTHON
set -uo pipefail
build="$1"
python="$2"
work="$(mktemp -d "$build/install-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/venv"
fail() { echo "FAILED: $*"; exit 1; }

"$python" -m venv --without-pip --system-site-packages "$prefix" || fail "no virtual environment"
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  tail -20 "$work/install.log"
  fail "cmake --install"
fi
runpath="$(readelf -d "$prefix/bin/orvanta" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
[ "$runpath" = '$ORIGIN/../lib' ] || fail "the program's RUNPATH is '$runpath'"

# Only what a person's shell has: a path, a home, the display (and Mesa's software renderer
# and shader cache folder, as every test of the run has them).
mkdir -p "$work/home"
run() {
  env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="${DISPLAY:-}" \
    XAUTHORITY="${XAUTHORITY:-}" LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-}" \
    GALLIUM_DRIVER="${GALLIUM_DRIVER:-}" MESA_SHADER_CACHE_DIR="${MESA_SHADER_CACHE_DIR:-}" \
    "$@"
}
version="$(run "$prefix/bin/orvanta" --version 2>&1)" || fail "orvanta --version: $version"
grep -q '^Orvanta ' <<<"$version" || fail "orvanta --version printed: $version"
out="$(run "$prefix/bin/orvanta" sample "$work/s.ovg" 2>&1)" || fail "orvanta sample: $out"
out="$(run "$prefix/bin/orvanta" --verbose render "$work/s/s.ovg" "$work/s.png" --size 320x240 2>&1)" ||
  fail "orvanta render: $(tail -5 <<<"$out")"
grep -q "^I: Data archive: $prefix/share/Orvanta/data.qf$" <<<"$out" ||
  fail "the render did not read the prefix's data archive: $(grep 'Data archive' <<<"$out")"
lit="$(run "$python" -c '
import sys, numpy as np
from PIL import Image
print("%.3f" % (np.asarray(Image.open(sys.argv[1]).convert("L")) > 20).mean())' "$work/s.png")"
awk -v lit="$lit" 'BEGIN { exit !(lit > 0.05) }' || fail "the picture is dark (lit $lit)"

site="$(echo "$prefix"/lib/python3.*/site-packages)"
out="$(cd "$work" && run "$prefix/bin/python" -c '
import sys, _ovpy, ovpy
assert _ovpy.__file__.startswith(sys.argv[1]), _ovpy.__file__
assert ovpy.__file__.startswith(sys.argv[1]), ovpy.__file__
p = _ovpy.OpenProject(sys.argv[2])
print("imported from", _ovpy.__file__, _ovpy.Project_GetBlockSize(p))
' "$site" "$work/s/s.ovg" 2>&1)"
status=$?
echo "$out"
if [ "$status" -ne 0 ] || ! grep -q "^imported from $site/_ovpy.abi3.so ivec3(" <<<"$out"; then
  fail "the environment's python did not import the installed module (status $status)"
fi
echo "install: $version runs from $prefix; the picture is lit $lit; the module imports from $site"
