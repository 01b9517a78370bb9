#!/usr/bin/env bash
# Checks that the fuzz build (scripts/fuzz.sh) still links: in a fuzz configuration of its own
# (clang 14, ORVANTA_FUZZ=ON, in ./build/fuzz-link) it builds the engine's modules, the fuzz
# support and one harness's object with the fuzz flags, then links libOrvanta.so and that
# harness with the fuzz build's link lines from the engine objects of ./build (so the engine
# is not compiled a second time), and replays the harness's corpus once
# (scripts/fuzz-link-check.py). CI runs it after the clang check. Exits 1 with the failing
# step's output.
# Usage: scripts/fuzz-link-check.sh [--harness NAME] [--jobs N]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${ORVANTA_BUILD_DIR:-$root/build}"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}"
# The engine's objects come from the normal build: it is brought up to date first.
cmake --build "$build" --target Orvanta orvanta_internal >/dev/null
/usr/bin/python3 scripts/fuzz-link-check.py "$build" "$build/fuzz-link" --root "$root" "$@"
