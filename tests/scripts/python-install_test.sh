#!/usr/bin/env bash
# The Python module as `cmake --install` lays it out: installed into a fresh prefix, it
# imports from the prefix's Python folder with only PYTHONPATH set (no build folder, no
# library path), finds libOrvanta.so in the prefix, and opens a project from a str path.
# Usage: python-install_test.sh BUILD_DIR PYTHON HOST_PROGRAM
set -uo pipefail
build="$1"
python="$2"
host="$3"
work="$(mktemp -d "$build/python-install-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
if ! cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
  echo "FAILED: cmake --install:"
  tail -20 "$work/install.log"
  exit 1
fi
site="$work/prefix/lib/python3/dist-packages"
"$host" sample "$work/demo/s.ovg" >/dev/null 2>&1 || { echo "FAILED: the host made no sample"; exit 1; }
out="$(cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" PYTHONPATH="$site" "$python" -c '
import sys, _ovpy, ovpy
assert _ovpy.__file__.startswith(sys.argv[1]), _ovpy.__file__
assert ovpy.__file__.startswith(sys.argv[1]), ovpy.__file__
p = _ovpy.OpenProject(sys.argv[2])
print("imported from", _ovpy.__file__, _ovpy.Project_GetBlockSize(p))
' "$site" "$work/demo/s/s.ovg" 2>&1)"
status=$?
echo "$out"
if [ "$status" -ne 0 ] || ! grep -q "^imported from $site/_ovpy.abi3.so ivec3(" <<<"$out"; then
  echo "FAILED: the installed module did not import and open a project (status $status)"
  exit 1
fi
echo "python-install: the installed module imports from $site"
