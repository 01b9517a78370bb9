#!/usr/bin/env bash
# Builds the fuzz harnesses (tests/fuzz) with clang 14's libFuzzer, AddressSanitizer and
# UBSan into ./build-fuzz, then runs every harness: its saved corpus once, and fuzzing for
# SECONDS each (default 60) with the memory bounds -rss_limit_mb=2048 -malloc_limit_mb=1024.
# Inputs that fuzzing finds go to build-fuzz/tests/fuzz/found/<name>, crashes to
# build-fuzz/tests/fuzz/artifacts. CI does not run this; it replays the saved corpus only.
# Usage: scripts/fuzz.sh [SECONDS] [extra ctest arguments, e.g. -R tiff]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh --fuzz
seconds="${1:-60}"
[ $# -gt 0 ] && shift
build="${ORVANTA_FUZZ_BUILD_DIR:-$root/build-fuzz}"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}"

if [ ! -f "$build/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DORVANTA_FUZZ=ON \
    -DORVANTA_BUILD_BENCH=OFF
fi
cmake -B "$build" -DORVANTA_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$build" --target fuzz_harnesses
ctest --test-dir "$build" -L fuzz --output-on-failure -j 2 "$@"
