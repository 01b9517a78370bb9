#!/usr/bin/env python3
"""Runs the benchmarks that bench/figures.tsv names and compares each row's ratio with its
recorded figure: a row more than 20 % above it (or missing, or ended with an error) fails the
summary, so a regression is seen when it lands.

Usage: scripts/bench-check.py [--build DIR] [--tolerance 0.2] [--repetitions N] [PROGRAM...]
       scripts/bench-check.py --compare FIGURES RESULTS.json...   (no run: read results)
The programs that draw need a display (run under xvfb-run, as the benchmarks do). With
--repetitions above 1 the median of the repetitions is compared."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_figures(path):
    """{program: {row: figure}} from the tab-separated file; '#' starts a comment line."""
    figures = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) < 3:
                raise SystemExit(f"{path}:{number}: expected program, row and figure")
            try:
                figure = float(fields[2])
            except ValueError:
                raise SystemExit(f"{path}:{number}: the figure {fields[2]!r} is not a number")
            figures.setdefault(fields[0], {})[fields[1]] = figure
    return figures


def read_ratios(results):
    """{row: (ratio or None, error or None)} from Google Benchmark JSON documents: the median
    of a row's iteration entries."""
    ratios, errors = {}, {}
    for document in results:
        for entry in document.get("benchmarks", []):
            if entry.get("run_type") == "aggregate":
                continue
            row = entry.get("run_name") or entry.get("name")
            if entry.get("error_occurred"):
                errors[row] = entry.get("error_message", "error")
            elif "ratio" in entry:
                ratios.setdefault(row, []).append(float(entry["ratio"]))
    return {row: statistics.median(values) for row, values in ratios.items()}, errors


def compare(figures, ratios, errors, tolerance):
    """Lines of the summary and the count of failed rows."""
    lines, failed = [], 0
    for row, figure in figures.items():
        if row in errors:
            lines.append(f"FAIL {row}: {errors[row]}")
            failed += 1
        elif row not in ratios:
            lines.append(f"FAIL {row}: no ratio in the results")
            failed += 1
        else:
            ratio = ratios[row]
            worse = ratio > figure * (1 + tolerance)
            failed += worse
            lines.append(f"{'FAIL' if worse else 'ok  '} {row}: ratio {ratio:.3f}, recorded "
                         f"{figure:.3f} ({(ratio / figure - 1) * 100:+.0f} %)")
    return lines, failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("programs", nargs="*")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--figures", default=os.path.join(ROOT, "bench", "figures.tsv"))
    parser.add_argument("--tolerance", type=float, default=0.2)
    parser.add_argument("--repetitions", type=int, default=1)
    parser.add_argument("--compare", nargs="+", metavar="RESULTS",
                        help="compare these JSON results instead of running")
    args = parser.parse_args()
    figures = read_figures(args.figures)
    failed = 0
    if args.compare:
        documents = []
        for path in args.compare:
            with open(path, encoding="utf-8") as f:
                documents.append(json.load(f))
        merged = {row: figure for rows in figures.values() for row, figure in rows.items()}
        ratios, errors = read_ratios(documents)
        lines, failed = compare({r: f for r, f in merged.items() if r in ratios or r in errors},
                                ratios, errors, args.tolerance)
        print("\n".join(lines))
    else:
        unknown = [p for p in args.programs if p not in figures]
        if unknown:
            raise SystemExit(f"no recorded figures for {', '.join(unknown)}")
        for program in args.programs or list(figures):
            binary = os.path.join(args.build, "bench", program)
            if not os.access(binary, os.X_OK):
                print(f"FAIL {program}: {binary} is not built")
                failed += len(figures[program])
                continue
            filter_ = "|".join("^" + row.split("/")[0] + "(/|$)" for row in figures[program])
            with tempfile.NamedTemporaryFile(suffix=".json") as out:
                run = subprocess.run([binary, f"--benchmark_filter={filter_}",
                                      f"--benchmark_repetitions={args.repetitions}",
                                      f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                                     stdout=subprocess.DEVNULL, check=False)
                try:
                    with open(out.name, encoding="utf-8") as f:
                        document = json.load(f)
                except (OSError, ValueError):
                    document = {}
            ratios, errors = read_ratios([document])
            if run.returncode != 0 and not ratios:
                errors = {row: f"{program} exited {run.returncode}" for row in figures[program]}
            lines, bad = compare(figures[program], ratios, errors, args.tolerance)
            print("\n".join(lines), flush=True)
            failed += bad
    print(f"bench-check: {failed} row(s) worse than their figure by more than "
          f"{args.tolerance * 100:.0f} %, missing or failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
