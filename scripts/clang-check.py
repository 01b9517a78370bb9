#!/usr/bin/python3
"""Checks that clang 14 compiles the sources the fuzz build compiles: every entry of a CMake
compile database outside tests/ and bench/ (tests/fuzz/ included), each run once through
`clang++-14 -fsyntax-only` with the flags the database gives it.

Parsing the headers is most of the cost, so the engine's own sources (sources/) are checked
in groups: the build's unity batches as they are, and up to GROUP of the files compiled alone
(one folder, equal flags) included into one unit. The outside headers most units include
are precompiled once for each set of flags that many units share. A group that fails (two
files' private names meet, or a file does not compile) is checked again without the
precompiled header, then as two halves, down to single files, and only a file that fails
alone is reported.

A unit that passed is not checked again while nothing it reads has changed: the files it
reads are the ones the build's own compiler read for the same sources (Ninja's dependency
log), and a unit is only skipped when its objects are newer than all of them (so the list is
current) and none of them, nor its flags nor clang, has changed since it passed
(BUILD_DIR/clang-check-passed.json). A second CI run in the same build folder skips it all.

Usage: clang-check.py BUILD_DIR [--root ROOT] [--jobs N] [--clang CLANG++]
Prints the errors of each failing file, then one summary line; exits 1 when a file fails.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys
import tempfile
import time

GROUP = 8
# Outside headers that most units include, parsed once per set of flags into a precompiled
# header that the units with those flags use (they were a third of a unit's check). A unit
# that fails with it is checked again without it before anything is reported.
PRECOMPILED = ["algorithm", "array", "atomic", "chrono", "cmath", "condition_variable", "cstring",
               "deque", "filesystem", "fstream", "functional", "list", "map", "memory", "mutex",
               "set", "sstream", "string", "thread", "unordered_map", "vector",
               "boost/filesystem/path.hpp", "glm/glm.hpp", "glm/gtc/matrix_transform.hpp",
               "glm/gtc/quaternion.hpp"]
# A set of flags gets a precompiled header when at least this many units to check have it.
PRECOMPILED_MIN_UNITS = 4
# Options of the GCC build that clang does not know.
GCC_ONLY = {"-fno-var-tracking-assignments"}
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
    # The build's units that precompile a header hold outside headers only.
    if os.path.basename(rel).startswith("cmake_pch."):
        return False
    if rel.startswith("tests/fuzz/"):
        return True
    return not rel.startswith(("tests/", "bench/"))


def clang_args(entry, clang):
    """The entry's command with clang in place of the compiler, no output file and no
    object: only parsing and semantic analysis, without warnings (gcc's build shows those).
    A header the build precompiles (`-include .../cmake_pch.hxx`) is included as text: clang's
    driver would take gcc's precompiled file beside it for its own and refuse it."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    source = entry["file"]
    kept = []
    skip = False
    forced = False
    for arg in args[1:]:
        if skip:
            skip = False
        elif forced:
            forced = False
            if os.path.basename(arg).startswith("cmake_pch."):
                kept += ["-Xclang", "-include", "-Xclang", arg]
            else:
                kept += ["-include", arg]
        elif arg == "-o":
            skip = True
        elif arg == "-include":
            forced = True
        elif arg in ("-c", source) or arg in GCC_ONLY:
            continue
        else:
            kept.append(arg)
    compiler = clang.replace("clang++", "clang") if source.endswith(".c") else clang
    return [compiler, "-fsyntax-only", "-w"] + kept


def output_of(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    return args[args.index("-o") + 1] if "-o" in args else None


def read_deps(build, objects):
    """Ninja's dependency log: object -> the files its compile read (paths as Ninja gives
    them, relative to the build folder or absolute)."""
    deps = {}
    if not objects:
        return deps
    result = subprocess.run(["ninja", "-C", build, "-t", "deps"] + sorted(objects),
                            capture_output=True, text=True)
    current = None
    for line in result.stdout.splitlines():
        if line and not line.startswith(" "):
            current = line.split(":", 1)[0] if "(VALID)" in line else None
            if current is not None:
                deps[current] = []
        elif line.strip() and current is not None:
            deps[current].append(line.strip())
    return deps


def unit_key(build, unit, objects, deps, clang_id):
    """A hash of everything the unit's check depends on, or None when that is not known
    (an object not built yet, or older than something it reads)."""
    directory, args, sources = unit
    digest = hashlib.sha256(("%s\0%s\0%s" % (clang_id, directory, "\0".join(args))).encode())
    for source in sources:
        obj = objects.get(source)
        if obj is None or obj not in deps:
            return None
        try:
            built = os.stat(os.path.join(build, obj)).st_mtime_ns
            digest.update(("\0" + source).encode())
            for path in deps[obj]:
                info = os.stat(os.path.join(build, path))
                if info.st_mtime_ns > built:
                    return None
                digest.update(("\0%s %d %d" % (path, info.st_mtime_ns, info.st_size)).encode())
        except OSError:
            return None
    return digest.hexdigest()


def run(directory, args, source):
    result = subprocess.run(args + [source], cwd=directory, capture_output=True, text=True)
    return result.returncode == 0, result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--clang", default="clang++-14")
    options = parser.parse_args()
    root = os.path.abspath(options.root)
    build = os.path.abspath(options.build)
    with open(os.path.join(build, "compile_commands.json")) as f:
        database = json.load(f)

    # One check per source file, whichever targets compile it.
    entries = {}
    objects = {}
    for entry in database:
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        rel = relative(source, root, build)
        if checked(rel) and source not in entries:
            entries[source] = (rel, entry["directory"], clang_args(entry, options.clang))
            if output_of(entry):
                objects[source] = output_of(entry)

    # Units: groups of engine sources, single files otherwise. The unity batches of the build
    # (cmake/OrvantaUnity.cmake) are groups already: each is checked as it is.
    groups = {}
    units = []
    for source, (rel, directory, args) in entries.items():
        if rel.startswith("sources/") and not source.endswith(".c") and "/Unity/" not in rel:
            groups.setdefault((directory, tuple(args), os.path.dirname(source)), []).append(source)
        else:
            units.append((directory, args, [source]))
    for (directory, args, _), sources in groups.items():
        for i in range(0, len(sources), GROUP):
            units.append((directory, list(args), sources[i : i + GROUP]))

    # Units that passed before and read nothing changed since.
    clang_id = subprocess.run([options.clang, "--version"], capture_output=True, text=True).stdout
    deps = read_deps(build, set(objects.values()))
    keys = [unit_key(build, unit, objects, deps, clang_id) for unit in units]
    passed_file = os.path.join(build, "clang-check-passed.json")
    try:
        with open(passed_file) as f:
            passed = set(json.load(f))
    except (OSError, ValueError):
        passed = set()
    todo = [(unit, key) for unit, key in zip(units, keys) if key is None or key not in passed]
    unchanged = len(units) - len(todo)

    started = time.monotonic()
    failures = {}
    with tempfile.TemporaryDirectory(prefix="clang-check-") as scratch:
        header = os.path.join(scratch, "precompiled.h")
        with open(header, "w") as f:
            f.writelines("#include <%s>\n" % name for name in PRECOMPILED)
        counts = {}
        for (directory, args, sources), _ in todo:
            if not sources[0].endswith(".c"):
                signature = (directory, tuple(args))
                counts[signature] = counts.get(signature, 0) + 1
        signatures = [signature for signature, n in counts.items() if n >= PRECOMPILED_MIN_UNITS]
        precompiled = {}

        def precompile(number, signature):
            directory, args = signature
            pch = os.path.join(scratch, "precompiled%d.pch" % number)
            command = [args[0]] + [a for a in args[1:] if a != "-fsyntax-only"]
            result = subprocess.run(command + ["-x", "c++-header", header, "-o", pch],
                                    cwd=directory, capture_output=True, text=True)
            return pch if result.returncode == 0 else None

        def compiles(directory, args, source):
            pch = precompiled.get((directory, tuple(args)))
            if pch:
                ok, errors = run(directory, args + ["-include-pch", pch], source)
                if ok:
                    return ok, errors
            return run(directory, args, source)

        def check(number, unit):
            directory, args, sources = unit
            if len(sources) == 1:
                ok, errors = compiles(directory, args, sources[0])
                return [] if ok else [(sources[0], errors)]
            combined = os.path.join(scratch, "group%s.cpp" % number)
            with open(combined, "w") as f:
                f.writelines('#include "%s"\n' % s for s in sources)
            if compiles(directory, args, combined)[0]:
                return []
            half = len(sources) // 2
            return check("%s-1" % number, (directory, args, sources[:half])) + check(
                "%s-2" % number, (directory, args, sources[half:])
            )

        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            for signature, pch in zip(signatures,
                                      pool.map(precompile, range(len(signatures)), signatures)):
                if pch:
                    precompiled[signature] = pch
            results = pool.map(check, range(len(todo)), [unit for unit, _ in todo])
            for (unit, key), found in zip(todo, results):
                for source, errors in found:
                    failures[source] = errors
                if not found and key is not None:
                    passed.add(key)
    # Only the keys of today's units are kept, so the file does not grow.
    current = set(k for k in keys if k is not None)
    with open(passed_file + ".new", "w") as f:
        json.dump(sorted(passed & current), f)
    os.replace(passed_file + ".new", passed_file)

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
    print("clang-check: %d sources compile with %s (%d units, %d unchanged since they passed, "
          "%d precompiled headers, %d jobs, %.0f s)" % (len(entries), options.clang, len(units),
                                                        unchanged, len(precompiled), options.jobs,
                                                        seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
