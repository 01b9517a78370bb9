#!/usr/bin/env bash
# Times a CI run as a new machine would see it: a fresh clone of a commit in a new folder, an
# empty compiler cache, empty user caches, `bash .ci/run` with CI=true pinned to the given
# cores; then, with --warm, a second run in the same clone (the cache now full, the build
# folder kept). Prints the time of each phase at the end and keeps the whole log.
# Usage: scripts/ci-time.sh [--cores 0,1] [--warm] [--keep] [COMMIT]   (default: HEAD)
# The clone, caches and build folder live in one temporary folder, removed at the end
# unless --keep is given; the log and the table are left beside it (its path is printed).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cores="0,1"
warm=0
keep=0
commit=HEAD
while [ "$#" -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --warm) warm=1; shift ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,8p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) commit="$1"; shift ;;
  esac
done
sha="$(git -C "$root" rev-parse "$commit^{commit}")"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-citime-XXXXXX")"
results="$work.results"
mkdir -p "$results"
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

git clone -q --no-hardlinks "$root" "$work/src"
git -C "$work/src" checkout -q --detach "$sha"
mkdir -p "$work/ccache" "$work/cache"

# Writes each line of the run with the seconds since the start in front of it.
stamp() {
  local start="${1/./}" line tenths
  while IFS= read -r line; do
    tenths=$(((${EPOCHREALTIME/./} - start) / 100000))
    printf '%d.%d %s\n' "$((tenths / 10))" "$((tenths % 10))" "$line"
  done
}

# One run of .ci/run in the clone; its stamped log goes to $results/$1.log.
run_ci() {
  local name="$1" start status
  start="$EPOCHREALTIME"
  echo "ci-time: $name run of $sha on cores $cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  set +e
  (cd "$work/src" &&
    env CI=true CCACHE_DIR="$work/ccache" XDG_CACHE_HOME="$work/cache" \
      taskset -c "$cores" bash .ci/run </dev/null 2>&1) | stamp "$start" >"$results/$name.log"
  status="${PIPESTATUS[0]}"
  set -e
  echo "ci-time: $name run ended with status $status, load $(cut -d' ' -f1-3 /proc/loadavg)"
  phases "$results/$name.log" | tee "$results/$name.phases"
  return "$status"
}

# Splits a stamped log into phases by its landmarks: the first "install-deps: all dependencies
# present" ends the dependencies; Ninja's "[n/m]" lines before "ci: clang check" are the
# library and host build, what follows until that line is the demo, then the clang check
# until "ci: building the tests"; then the tests' build
# until "ci: benchmarks..." or "ci: building the benchmarks", the benchmarks until the next
# "install-deps" line (scripts/test.sh's; the clang check prints one too), and from there to
# the end the tests run. (Logs of runs before those lines existed: the tests' build ends with
# its last Ninja line, and the tests run from the second "install-deps" line.)
phases() {
  awk '
    function fmt(s) { return sprintf("%dm%02ds", int(s / 60), int(s) % 60) }
    { t = $1 }
    /install-deps: all dependencies present/ {
      deps++
      if (deps == 1) d1 = t
      if (deps == 2) d2 = t
      if (tests_end && !run_line) run_line = t
    }
    / ci: clang check/ { clang_start = t }
    / ci: building the tests/ { tests_start = t; phase = 1 }
    / ci: (building the )?benchmarks/ { tests_end = t; if ($0 ~ /building the/) bench = 1 }
    /^[0-9.]+ \[[0-9]+\/[0-9]+\] / {
      if (!tests_start) { if (!clang_start && deps < 2) { lib_end = t; lib_steps++ } }
      else if (!tests_end) { test_steps++; last_ninja = t }
      else if (!run_line) bench_steps++
      else { test_steps++; last_ninja = t }
    }
    /^[0-9.]+ [0-9]+% tests passed/ { summary = $0; sub(/^[0-9.]+ /, "", summary) }
    END {
      if (!d2) d2 = t
      if (!lib_end) lib_end = d1
      if (!tests_start) tests_start = d2
      if (!tests_end) tests_end = (last_ninja ? last_ninja : tests_start)
      run_start = run_line ? run_line : (d2 > tests_end ? d2 : tests_end)
      printf "  %-28s %8s\n", "dependencies", fmt(d1)
      printf "  %-28s %8s  (%d steps)\n", "library and host build", fmt(lib_end - d1), lib_steps
      if (!clang_start) clang_start = tests_start
      printf "  %-28s %8s\n", "demo and render", fmt(clang_start - lib_end)
      printf "  %-28s %8s\n", "clang check", fmt(tests_start - clang_start)
      printf "  %-28s %8s  (%d steps)\n", "tests build", fmt(tests_end - tests_start), test_steps
      printf "  %-28s %8s  (%s)\n", "benchmarks build", fmt(run_start - tests_end), bench ? bench_steps " steps" : "not built"
      printf "  %-28s %8s\n", "test run", fmt(t - run_start)
      printf "  %-28s %8s\n", "total", fmt(t)
      if (summary != "") printf "  %s\n", summary
    }' "$1"
}

overall=0
run_ci cold || overall=$?
if [ "$warm" = 1 ] && [ "$overall" = 0 ]; then
  run_ci warm || overall=$?
fi
echo "ci-time: logs and phase tables in $results"
exit "$overall"
