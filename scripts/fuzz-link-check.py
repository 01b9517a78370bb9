#!/usr/bin/python3
"""Checks that the fuzz build (scripts/fuzz.sh) links, without compiling the engine twice.

A fuzz configuration (clang 14, ORVANTA_FUZZ=ON) is generated in FUZZ_DIR, and in it are
built, with the fuzz build's own flags and link lines: the engine's modules (each a shared
library whose sanitized code leaves the sanitizers' symbols to the program), the fuzz
support library and one harness's object. Then libOrvanta.so and that harness are linked
with the fuzz build's link lines, the engine's objects taken from the normal build in
BUILD_DIR (built first, by gcc: their code is not sanitized, which linking does not mind),
and the harness replays its corpus once, loading the sanitized STEP module.

Usage: fuzz-link-check.py BUILD_DIR FUZZ_DIR [--root ROOT] [--harness NAME] [--jobs N]
Prints each step; exits 1 (with the failing command's output) when a step fails.
"""

import argparse
import os
import shlex
import subprocess
import sys
import time


def run(command, cwd, what):
    started = time.monotonic()
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        print("fuzz-link-check: %s failed:" % what)
        print((result.stdout + result.stderr)[-6000:])
        sys.exit(1)
    print("fuzz-link-check: %s (%.0f s)" % (what, time.monotonic() - started))
    return result.stdout


def link_command(build, output):
    """The command that links `output` (relative to `build`), as Ninja would run it."""
    commands = subprocess.run(["ninja", "-C", build, "-t", "commands", output],
                              capture_output=True, text=True, check=True).stdout.splitlines()
    for line in reversed(commands):
        if " -o %s " % output in line or " -o %s." % output in line:
            return line
    sys.exit("fuzz-link-check: no link command for %s in %s" % (output, build))


def explicit_inputs(build, output):
    """The explicit inputs of the edge that makes `output` (Ninja's query, before "|")."""
    lines = subprocess.run(["ninja", "-C", build, "-t", "query", output],
                           capture_output=True, text=True, check=True).stdout.splitlines()
    inputs = []
    for line in lines[2:]:
        word = line.strip()
        if not line.startswith("    ") or word.startswith(("|", "outputs:")):
            break
        inputs.append(word)
    return inputs


def engine_objects(words):
    return [w for w in words if "/orvanta_objects.dir/" in w]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("fuzz")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--harness", default="meshimport")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    options = parser.parse_args()
    build, fuzz = os.path.abspath(options.build), os.path.abspath(options.fuzz)
    harness = options.harness

    if not os.path.exists(os.path.join(fuzz, "build.ninja")):
        environment = dict(os.environ, CC="clang-14", CXX="clang++-14")
        started = time.monotonic()
        result = subprocess.run(["cmake", "-S", options.root, "-B", fuzz, "-G", "Ninja",
                                 "-DORVANTA_FUZZ=ON", "-DORVANTA_BUILD_BENCH=OFF"],
                                env=environment, capture_output=True, text=True)
        if result.returncode != 0:
            print((result.stdout + result.stderr)[-6000:])
            sys.exit("fuzz-link-check: the fuzz configuration failed")
        print("fuzz-link-check: configured %s (%.0f s)" % (fuzz, time.monotonic() - started))

    modules = sorted("lib/" + name for name in os.listdir(os.path.join(build, "lib"))
                     if name.startswith("libOrvanta") and name.endswith(".so")
                     and name != "libOrvantaPython.so" and not name.startswith("libOrvanta.so"))
    harness_object = "tests/fuzz/CMakeFiles/fuzz_%s.dir/%s_fuzz.cpp.o" % (harness, harness)
    # The support library's objects, not the archive: Ninja orders an archive after the
    # libraries it links with, the engine among them.
    support = "tests/fuzz/liborvanta_fuzzsupport.a"
    support_objects = explicit_inputs(fuzz, support)
    run(["ninja", "-C", fuzz, "-j", str(options.jobs), harness_object] + support_objects + modules,
        fuzz, "built the modules, the fuzz support and %s" % harness_object)

    # The engine's objects as the normal build linked them into libOrvanta.so.
    gcc_objects = [os.path.join(build, w)
                   for w in engine_objects(shlex.split(link_command(build, "lib/libOrvanta.so")))]
    scratch = os.path.join(fuzz, "link-check")
    os.makedirs(scratch, exist_ok=True)

    words = shlex.split(link_command(fuzz, "lib/libOrvanta.so").split("&&")[1])
    first = next(i for i, w in enumerate(words) if "/orvanta_objects.dir/" in w)
    words = [w for w in words if "/orvanta_objects.dir/" not in w]
    words[first:first] = gcc_objects
    out = words.index("-o")
    words[out + 1] = os.path.join(scratch, "libOrvanta.so")
    words = [w for w in words if not w.startswith("-Wl,-soname")]
    run(words, fuzz, "linked libOrvanta.so with the fuzz flags")

    program = "tests/fuzz/fuzz_" + harness
    words = shlex.split(link_command(fuzz, program).split("&&")[1])
    linked = []
    for w in words:
        if w == "sources/liborvanta_internal.a":
            linked.append(os.path.join(build, w))
        elif w == support:
            linked += support_objects
        else:
            linked.append(w)
    words = linked
    words[words.index("-o") + 1] = program
    run(words, fuzz, "linked %s with the fuzz flags" % program)
    corpus = os.path.join(options.root, "tests/fuzz/corpus", harness)
    started = time.monotonic()
    result = subprocess.run([os.path.join(fuzz, program), "-runs=0", corpus], cwd=fuzz,
                            env=dict(os.environ, ORVANTA_FUZZ_LOG="1"), capture_output=True,
                            text=True)
    output = result.stdout + result.stderr
    # The STEP seed is read through the sanitized module: it must have been opened.
    if result.returncode != 0 or "could not be opened" in output:
        print("fuzz-link-check: %s did not replay its corpus:" % program)
        print(output[-6000:])
        sys.exit(1)
    print("fuzz-link-check: %s replayed its corpus with the modules (%.0f s)"
          % (program, time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
