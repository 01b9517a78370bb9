#!/usr/bin/env bash
# Runs the test suite on a busy machine: stress-ng keeps CPU hogs running on the cores the
# tests run on for the whole run (started here, stopped here, also on Ctrl-C), the load
# average is sampled meanwhile, and the end shows each test's time, the load and every test
# that failed. With --recheck each failed test runs once more alone on a quiet machine, which
# tells a test that fails only under load from one that fails anyway. Beside the tests, for
# the whole run, an unrelated session server (`orvanta serve` with the shipped settings, on
# the default ports) and an engine (`orvanta view` of a sample on an X server of its own)
# run as a person's would, each in a home of its own: no test may count or meet them.
# Usage: scripts/stress-test.sh [--cores LIST] [--hogs N] [--jobs J] [--recheck] [--alone]
#                               [CTEST ARGS...]
#   --cores LIST  the cores of the run (taskset list, e.g. 0,1 or 8-11); default: all
#   --hogs N      CPU hogs beside the tests, on the same cores; default: two per core
#   --jobs J      ctest -j; default: twice the cores
#   --alone       without the unrelated server and engine
# Any other argument goes to ctest (e.g. `-R Multiplayer` or `-LE long`). The log, the
# per-test times (slowest first) and the summary are left in a folder of their own under
# build/stress (its path is printed); the status is ctest's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cores=""
hogs=""
jobs=""
recheck=0
alone=0
ctest_args=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --hogs) hogs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --recheck) recheck=1; shift ;;
    --alone) alone=1; shift ;;
    -h | --help) sed -n '2,18p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) ctest_args+=("$1"); shift ;;
  esac
done

if ! command -v stress-ng >/dev/null; then
  echo "stress-test: installing stress-ng"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q stress-ng >/dev/null ||
    { $SUDO apt-get update -q >/dev/null && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q stress-ng >/dev/null; }
fi

pin=()
if [ -n "$cores" ]; then pin=(taskset -c "$cores"); fi
ncores="$("${pin[@]}" nproc)"
[ -n "$hogs" ] || hogs="$((2 * ncores))"
[ -n "$jobs" ] || jobs="$((2 * ncores))"
ctest_args=(-j "$jobs" "${ctest_args[@]}")

build="${ORVANTA_BUILD_DIR:-$root/build}"
sha="$(git rev-parse --short HEAD)"
# Builds first (scripts/test.sh would too): the hogs start only when the tests do.
bash scripts/install-deps.sh
bash scripts/build.sh
out="$build/stress/$(date -u +%Y%m%d-%H%M%S)"
mkdir -p "$out"

stress_pid=""
sampler_pid=""
server_pid=""
view_pid=""
stop() {
  [ -z "$stress_pid" ] || kill -- "$stress_pid" 2>/dev/null || true
  [ -z "$sampler_pid" ] || kill -- "$sampler_pid" 2>/dev/null || true
  # The engine's xvfb-run and the server, each the leader of a process group of its own.
  [ -z "$view_pid" ] || kill -- "-$view_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || kill -- "-$server_pid" 2>/dev/null || true
  for pid in $stress_pid $view_pid $server_pid; do wait "$pid" 2>/dev/null || true; done
  stress_pid=""
  sampler_pid=""
  server_pid=""
  view_pid=""
}
trap stop EXIT
trap 'stop; exit 130' INT TERM

# The unrelated server and engine: what a person runs on the machine meanwhile.
host="$build/bin/orvanta"
if [ "$alone" = 0 ]; then
  bystander="$out/bystander"
  mkdir -p "$bystander/home"
  HOME="$bystander/home" "$host" sample "$bystander/s.ovg" >"$bystander/sample.log" 2>&1
  HOME="$bystander/home" setsid "$host" serve bystander >"$bystander/serve.log" 2>&1 &
  server_pid=$!
  HOME="$bystander/home" LIBGL_ALWAYS_SOFTWARE=1 setsid xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$host" view "$bystander/s/s.ovg" >"$bystander/view.log" 2>&1 &
  view_pid=$!
  for _ in $(seq 100); do
    grep -q "Running server: bystander" "$bystander/serve.log" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.2
  done
  # (The shipped port 80 needs the right to bind ports below 1024.)
  if ! grep -q "Running server: bystander" "$bystander/serve.log"; then
    echo "stress-test: the unrelated server did not start; the run goes on without it:" >&2
    cat "$bystander/serve.log" >&2
  fi
fi

"${pin[@]}" stress-ng --cpu "$hogs" --cpu-method matrixprod --quiet >"$out/stress-ng.log" 2>&1 &
stress_pid=$!
(while :; do cut -d' ' -f1 /proc/loadavg; sleep 10; done) >"$out/load.txt" &
sampler_pid=$!
besides=""
[ "$alone" = 1 ] || besides=", an unrelated server (default ports) and engine"
echo "stress-test: $hogs CPU hogs on ${cores:-all} cores ($ncores), tests beside them at -j $jobs$besides; results in $out"

start="$SECONDS"
set +e
"${pin[@]}" bash scripts/test.sh "${ctest_args[@]}" 2>&1 | tee "$out/ctest.log"
status="${PIPESTATUS[0]}"
set -e
elapsed="$((SECONDS - start))"
note=""
for pid in $server_pid $view_pid; do
  kill -0 "$pid" 2>/dev/null || note="the unrelated server or engine ended during the run (see $bystander)"
done
stop

# "  1/812 Test  #37: HostView .........................   Passed  241.83 sec"
awk '/Test +#[0-9]+: / {
       for (i = 1; i <= NF; i++) if ($i ~ /^#[0-9]+:$/) name = $(i + 1)
       for (i = NF; i > 0; i--) if ($i == "sec") { secs = $(i - 1); break }
       state = ($0 ~ / Passed /) ? "passed" : ($0 ~ /Not Run|Skipped/ ? "skipped" : "FAILED")
       printf "%8.1f %-8s %s\n", secs, state, name
     }' "$out/ctest.log" | sort -rn >"$out/times.txt"
failed="$(awk '$2 == "FAILED" {print $3}' "$out/times.txt")"
{
  echo "stress-test: $sha, $hogs CPU hogs on ${cores:-all} cores ($ncores), -j $jobs$besides, ctest status $status, ${elapsed} s"
  [ -z "$note" ] || echo "$note"
  sort -n "$out/load.txt" | awk '{v[NR] = $1; s += $1} END {
      if (NR) printf "load average: %.1f to %.1f, mean %.1f (%d samples)\n", v[1], v[NR], s / NR, NR }'
  echo "tests: $(wc -l <"$out/times.txt"), failed: $(grep -c . <<<"$failed" || true)"
  echo "slowest:"
  head -n 15 "$out/times.txt"
  if [ -n "$failed" ]; then
    echo "failed under load:"
    sed 's/^/  /' <<<"$failed"
  fi
} | tee "$out/summary.txt"

if [ "$recheck" = 1 ] && [ -n "$failed" ]; then
  echo "stress-test: the failed tests once more, alone and without the hogs" | tee -a "$out/summary.txt"
  while IFS= read -r name; do
    if bash scripts/test.sh -R "^$(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$name")\$" -j 1 >"$out/recheck-$(tr '/' '_' <<<"$name").log" 2>&1; then
      echo "  $name: passes alone (fails only under load)"
    else
      echo "  $name: fails alone too"
    fi
  done <<<"$failed" | tee -a "$out/summary.txt"
fi
exit "$status"
