#!/usr/bin/python3
"""Checks that clang 14 compiles the sources the fuzz build compiles: every entry of a CMake
compile database outside tests/ and bench/ (tests/fuzz/ included), each run once through
`clang++-14 -fsyntax-only` with the flags the database gives it.

Parsing the headers is most of the cost, so the engine's own sources (sources/) are checked
in groups: up to GROUP files of one folder with equal flags are included into one unit. A
group that fails (two files' private names meet, or a file does not compile) is checked again
as two halves, down to single files, and only a file that fails alone is reported.

Usage: clang-check.py BUILD_DIR [--root ROOT] [--jobs N] [--clang CLANG++]
Prints the errors of each failing file, then one summary line; exits 1 when a file fails.
"""

import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile
import time

GROUP = 8
# Errors shown per failing file; the rest are counted.
ERROR_LINES = 40


def relative(path, root, build):
    """The path below the tree's root, with a build folder inside the tree left out, so that
    generated files of build/tests/ count as tests/."""
    path = os.path.normpath(path)
    for base in (build, root):
        if path.startswith(base + os.sep):
            return os.path.relpath(path, base)
    return path


def checked(rel):
    if rel.startswith("tests/fuzz/"):
        return True
    return not rel.startswith(("tests/", "bench/"))


def clang_args(entry, clang):
    """The entry's command with clang in place of the compiler, no output file and no
    object: only parsing and semantic analysis, without warnings (gcc's build shows those)."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    source = entry["file"]
    kept = []
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg in ("-c", source):
            continue
        else:
            kept.append(arg)
    compiler = clang.replace("clang++", "clang") if source.endswith(".c") else clang
    return [compiler, "-fsyntax-only", "-w"] + kept


def run(directory, args, source):
    result = subprocess.run(args + [source], cwd=directory, capture_output=True, text=True)
    return result.returncode == 0, result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--clang", default="clang++-14")
    options = parser.parse_args()
    root = os.path.abspath(options.root)
    build = os.path.abspath(options.build)
    with open(os.path.join(build, "compile_commands.json")) as f:
        database = json.load(f)

    # One check per source file, whichever targets compile it.
    entries = {}
    for entry in database:
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        rel = relative(source, root, build)
        if checked(rel) and source not in entries:
            entries[source] = (rel, entry["directory"], clang_args(entry, options.clang))

    # Units: groups of engine sources, single files otherwise.
    groups = {}
    units = []
    for source, (rel, directory, args) in entries.items():
        if rel.startswith("sources/") and not source.endswith(".c"):
            groups.setdefault((directory, tuple(args), os.path.dirname(source)), []).append(source)
        else:
            units.append((directory, args, [source]))
    for (directory, args, _), sources in groups.items():
        for i in range(0, len(sources), GROUP):
            units.append((directory, list(args), sources[i : i + GROUP]))

    started = time.monotonic()
    failures = {}
    with tempfile.TemporaryDirectory(prefix="clang-check-") as scratch:

        def check(number, unit):
            directory, args, sources = unit
            if len(sources) == 1:
                ok, errors = run(directory, args, sources[0])
                return [] if ok else [(sources[0], errors)]
            combined = os.path.join(scratch, "group%s.cpp" % number)
            with open(combined, "w") as f:
                f.writelines('#include "%s"\n' % s for s in sources)
            if run(directory, args, combined)[0]:
                return []
            half = len(sources) // 2
            return check("%s-1" % number, (directory, args, sources[:half])) + check(
                "%s-2" % number, (directory, args, sources[half:])
            )

        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            for found in pool.map(check, range(len(units)), units):
                for source, errors in found:
                    failures[source] = errors

    for source in sorted(failures):
        lines = failures[source].splitlines()
        print("clang-check: %s:" % entries[source][0])
        print("\n".join(lines[:ERROR_LINES]))
        if len(lines) > ERROR_LINES:
            print("... (%d more lines)" % (len(lines) - ERROR_LINES))
    seconds = time.monotonic() - started
    if failures:
        print("clang-check: %d of %d sources do not compile with %s (%.0f s)"
              % (len(failures), len(entries), options.clang, seconds))
        return 1
    print("clang-check: %d sources compile with %s (%d units, %d jobs, %.0f s)"
          % (len(entries), options.clang, len(units), options.jobs, seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
