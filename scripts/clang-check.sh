#!/usr/bin/env bash
# Checks that clang 14 still compiles what the fuzz build (scripts/fuzz.sh) compiles: the
# engine, the host program and the fuzz harnesses, each source parsed and checked once with
# `clang++-14 -fsyntax-only` and the flags of ./build's compile database (no code is made,
# so it costs a few minutes of two cores rather than a second build). CI runs it after the
# build of scripts/run.sh. Exits 1 and shows clang's errors when a source fails.
# Usage: scripts/clang-check.sh [--jobs N]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${ORVANTA_BUILD_DIR:-$root/build}"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja ${ORVANTA_CMAKE_ARGS:-}
fi
# Sources the build generates (the OpenGL loader, the binding wrappers) must exist first;
# after scripts/run.sh's build this only runs their generators.
mapfile -t generated < <(/usr/bin/python3 -c '
import json, os, sys
build = os.path.realpath(sys.argv[1])
for e in json.load(open(os.path.join(build, "compile_commands.json"))):
    f = os.path.realpath(os.path.join(e["directory"], e["file"]))
    if f.startswith(build + os.sep) and not os.path.exists(f):
        print(os.path.relpath(f, build))
' "$build" | sort -u)
if [ "${#generated[@]}" -gt 0 ]; then
  ninja -C "$build" "${generated[@]}" >/dev/null
fi
/usr/bin/python3 scripts/clang-check.py "$build" --root "$root" "$@"
