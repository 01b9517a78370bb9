#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test (OpenGL ones under Xvfb with
# Mesa's software renderer). Extra arguments go to ctest, e.g. `-LE long` to leave the
# slow tests out or `-R Zip` to run some.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh
build="${ORVANTA_BUILD_DIR:-$root/build}"
# Two tests more than cores: part of the time a test waits (for a server or peer it started,
# a program's start, a timeout it checks), and the two extra keep the cores busy meanwhile.
jobs="$(($(nproc) + 2))"
export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe
# Runs side by side (several work trees on one machine) would otherwise race for the first
# free display number and end up sharing one server; a random start keeps them apart.
# The X authority file lives in the build folder: a tidy-up of the shared temporary folder
# while the tests run would otherwise take it away, every later client would be refused, and
# xvfb-run would leave its server running when it cannot remove its folder.
auth="$(mktemp "$build/xauthority.XXXXXX")"
# The tests start with empty caches, as on a machine that never ran them (CI included):
# XDG_CACHE_HOME points into a new folder, and so does Mesa's shader cache, which would
# otherwise follow the account's home folder from the password database whenever a test
# gives itself a home of its own. The compiler cache keeps its folder: it is fixed before
# XDG_CACHE_HOME changes.
caches="$(mktemp -d "$build/cache-home.XXXXXX")"
trap 'rm -f "$auth"; rm -rf "$caches"' EXIT
export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir 2>/dev/null || echo "$HOME/.cache/ccache")}"
export XDG_CACHE_HOME="$caches"
# (Mesa adds its own "mesa_shader_cache" below it.)
export MESA_SHADER_CACHE_DIR="$caches"
# CTest starts the tests it has timed before longest first. A new build folder has no times,
# and a test of minutes would start wherever it stands in the list, maybe last, with one core
# left to finish it alone: the times of the longest tests (tests/ctest-costs.txt, a two-core
# run) stand in until CTest has its own.
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -s "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  cp "$root/tests/ctest-costs.txt" "$costs"
fi
# The run's name, in every test's environment (not the X server's): the run's last test
# (tests/scripts/leftovers.py) finds by it every process and temporary folder of the run
# that a test left behind. OV_TEST_KEEP=1 keeps a failed test's folders for a look.
run="r$(date -u +%H%M%S)$$"
xvfb-run -a -n "$((100 + RANDOM % 900))" -f "$auth" -s "-screen 0 1280x1024x24" \
  env OV_TEST_RUN="$run" \
  ctest --test-dir "$build" --output-on-failure --timeout 900 -j "$jobs" "$@"
