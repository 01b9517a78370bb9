"""Ctrl-C at random times during a host command, as a person presses it.

  interrupt.py RUNS FOLDER COMMAND...

Runs COMMAND (the host program and its arguments) RUNS times. Each run waits until the command
shows that its work has begun (its first progress line on stderr, ORVANTA_PROGRESS_SECONDS
set short), then a random time more (seeded, so a failure repeats), sends SIGINT and waits
for the end. A run is right when the command exits 130 with nothing on stdout and one line,
"orvanta NAME: interrupted", on stderr besides its progress, and FOLDER (every file's name and
bytes, below it) and the live database folders of the user's store are as they were before the
run. A run the command finished (exit 0) does not count, the signal having come too late (after
its last safe point, or after its end): FOLDER is put back as it was and the run is made again
with a shorter wait (at most RUNS more runs). Every wait has a deadline for a loaded machine.
Prints one line per run; exits 0 when all were right.
"""
import os
import random
import re
import signal
import subprocess
import sys
import threading
import time

PROGRESS = re.compile(r"[a-z-]+: ([0-9]+\.[0-9]%|working)[,:].*")
# Generous for two busy cores: the command's start (an engine with a window) and its end.
START_DEADLINE = 120.0
END_DEADLINE = 120.0


def snapshot(folder):
    """Every file below `folder` (relative name -> bytes), and every folder."""
    seen = {}
    for root, folders, files in os.walk(folder):
        for name in folders:
            seen[os.path.relpath(os.path.join(root, name), folder) + "/"] = None
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                seen[os.path.relpath(path, folder)] = f.read()
    return seen


def restore(folder, before, after):
    """Puts `folder` back as `before` from `after`."""
    for path, data in before.items():
        if data is not None and after.get(path) != data:
            with open(os.path.join(folder, path), "wb") as f:
                f.write(data)
    added = set(after) - set(before)
    for path in added:
        if not path.endswith("/"):
            os.remove(os.path.join(folder, path))
    for path in sorted((p for p in added if p.endswith("/")), key=len, reverse=True):
        os.rmdir(os.path.join(folder, path))


def live_folders():
    """The live database folders of the user's store (the engine's LocalAppData)."""
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(os.environ["HOME"], ".local/share")
    store = os.path.join(base, "Orvanta")
    if not os.path.isdir(store):
        return []
    return sorted(n for n in os.listdir(store) if n.endswith("_meta"))


def run_once(command, delay):
    """(status, stdout, the stderr lines that are not progress, whether the signal was sent)."""
    env = dict(os.environ, ORVANTA_PROGRESS_SECONDS="0.05")
    p = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    begun = threading.Event()
    lines = []

    def read_errors():
        for raw in p.stderr:
            line = raw.decode(errors="replace").rstrip("\n")
            if PROGRESS.fullmatch(line):
                begun.set()
            else:
                lines.append(line)
        begun.set()

    reader = threading.Thread(target=read_errors)
    reader.start()
    out = []
    writer = threading.Thread(target=lambda: out.append(p.stdout.read()))
    writer.start()
    sent = False
    if begun.wait(START_DEADLINE) and p.poll() is None:
        time.sleep(delay)
        if p.poll() is None:
            p.send_signal(signal.SIGINT)
            sent = True
    try:
        status = p.wait(END_DEADLINE)
    except subprocess.TimeoutExpired:
        p.kill()
        status = p.wait()
        lines.append("(killed: no end within %d s of the signal)" % END_DEADLINE)
    reader.join()
    writer.join()
    return status, out[0].decode(errors="replace") if out else "", lines, sent


def main():
    runs = int(sys.argv[1])
    folder = sys.argv[2]
    command = sys.argv[3:]
    name = command[1]
    random.seed(20270101 + runs)
    right = interrupted = attempts = 0
    delay = 1.0
    while interrupted < runs and attempts < 2 * runs:
        attempts += 1
        before = snapshot(folder)
        stores = live_folders()
        wait = random.uniform(0.0, delay)
        status, out, lines, sent = run_once(command, wait)
        after = snapshot(folder)
        if status == 0:
            # Finished before the signal came, or before the next safe point after it (the
            # output was being put in place): the folder is put back as it was, and the next
            # run waits less.
            restore(folder, before, after)
            delay /= 2
            print("run %d: finished (signal %s %.2f s after it began); waiting less" %
                  (attempts, "sent" if sent else "not sent", wait))
            continue
        interrupted += 1
        problems = []
        if status != 130:
            problems.append("exit %d" % status)
        if out:
            problems.append("stdout %r" % out)
        if lines != ["orvanta %s: interrupted" % name]:
            problems.append("stderr %r" % lines)
        if after != before:
            changed = sorted(p for p in set(before) | set(after) if before.get(p, 0) != after.get(p, 0))
            problems.append("changed in the folder: %s" % ", ".join(changed))
        if live_folders() != stores:
            problems.append("live folders %s, before %s" % (live_folders(), stores))
        print("run %d: SIGINT %.2f s after the work began: %s" %
              (attempts, wait, "; ".join(problems) if problems else "right"))
        right += not problems
    print("%d of %d interrupted runs right" % (right, interrupted))
    sys.exit(0 if right == runs else 1)


if __name__ == "__main__":
    main()
