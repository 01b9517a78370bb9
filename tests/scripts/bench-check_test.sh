#!/usr/bin/env bash
# The benchmark summary's check: a row within 20 % of its recorded figure passes, one beyond
# it fails and is named, a row that ended with an error fails, the median of repetitions is
# what is compared; the recorded figures parse, and each names a benchmark program of bench/.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$root/scripts/bench-check.py"
work="$(mktemp -d "${TMPDIR:-/tmp}/bench-check-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source "$root/tests/scripts/expect.sh"
py=/usr/bin/python3

printf '# program\trow\tfigure\n' > "$work/figures.tsv"
printf 'bench_a\tBM_Fast\t1.00\tnote\nbench_a\tBM_Slow/real_time\t0.50\n' >> "$work/figures.tsv"
result() {  # result FILE ROW RATIO [ROW RATIO...]: a Google Benchmark JSON document
  local file="$1" first=1
  shift
  { echo '{"benchmarks": ['
    while [ "$#" -gt 0 ]; do
      [ "$first" -eq 1 ] || echo ','
      first=0
      echo "{\"name\": \"$1\", \"run_name\": \"$1\", \"run_type\": \"iteration\", \"ratio\": $2}"
      shift 2
    done
    echo ']}'; } > "$file"
}

result "$work/ok.json" BM_Fast 1.19 BM_Slow/real_time 0.40
expect 0 'ok   BM_Fast: ratio 1.190, recorded 1.000 \(\+19 %\)' -- \
  $py "$check" --figures "$work/figures.tsv" --compare "$work/ok.json"
result "$work/worse.json" BM_Fast 0.90 BM_Slow/real_time 0.61
expect 1 'FAIL BM_Slow/real_time: ratio 0.610, recorded 0.500 \(\+22 %\)' -- \
  $py "$check" --figures "$work/figures.tsv" --compare "$work/worse.json"
# Three repetitions: the median (1.1) is compared, not the worst.
result "$work/reps.json" BM_Fast 1.1 BM_Fast 1.5 BM_Fast 0.9
expect 0 'ratio 1.100' -- $py "$check" --figures "$work/figures.tsv" --compare "$work/reps.json"
echo '{"benchmarks": [{"name": "BM_Fast", "run_name": "BM_Fast", "run_type": "iteration",
  "error_occurred": true, "error_message": "the reference draws nothing"}]}' > "$work/error.json"
expect 1 'FAIL BM_Fast: the reference draws nothing' -- \
  $py "$check" --figures "$work/figures.tsv" --compare "$work/error.json"
printf 'bench_a\tBM_Fast\tfast\n' > "$work/bad.tsv"
expect 1 'bad.tsv:1: the figure .fast. is not a number' -- \
  $py "$check" --figures "$work/bad.tsv" --compare "$work/ok.json"

# The recorded figures: every row a number, every program one of bench/.
programs="$(awk -F'\t' '!/^#/ && NF {print $1}' "$root/bench/figures.tsv" | sort -u)"
[ -n "$programs" ] || { echo "FAILED: bench/figures.tsv names no program"; failures=$((failures + 1)); }
for program in $programs; do
  if [ ! -f "$root/bench/${program#bench_}.cpp" ]; then
    echo "FAILED: bench/figures.tsv names $program, which bench/ does not build"
    failures=$((failures + 1))
  fi
done
expect 0 'bench-check: 0 row' -- $py "$check" --compare "$work/ok.json"

[ "$failures" -eq 0 ] && echo "bench-check tests passed" || exit 1
