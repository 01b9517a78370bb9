"""The test run's last test (a CTest fixture's cleanup, run once every other test of the run
has ended): nothing of the run is left. scripts/test.sh names the run (OV_TEST_RUN) in every
test's environment; a process whose environment holds that name (an engine, a server, an X
server or a peer a test started and did not end) and an "orvanta-test-RUN-*" folder in the
temporary folder (or OV_TEST_TMP) are leftovers. Each is named, then ended or removed, so that
the machine is clean again, and each fails the check: a test removes what it made, failed or
passed, and a test program that a crash, a signal or a timeout ended has its folders removed
by their reaper (tests/support/tempdir.cpp) as soon as it has gone. With OV_TEST_KEEP set the
run's folders are a failed test's, kept for a look: they are named as kept and count for
nothing. Without OV_TEST_RUN (ctest run by hand) there is no run to check: skipped (77).

  leftovers.py
"""
import glob
import os
import shutil
import signal
import sys
import time


def scaled(seconds):
    """`seconds` stretched for the machine as the C++ tests' waits are (tests/support/wait.cpp):
    times OV_TEST_WAIT_SCALE when above 1, times the load average per core this process may
    run on when above 1, at most eight times in all."""
    factor = 1.0
    try:
        factor = max(1.0, float(os.environ.get("OV_TEST_WAIT_SCALE", "1")))
    except ValueError:
        pass
    factor *= max(1.0, os.getloadavg()[0] / max(1, len(os.sched_getaffinity(0))))
    return seconds * min(factor, 8.0)


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return 0
    return int(text[text.rindex(")") + 2:].split()[1])


def state_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return "X"
    return text[text.rindex(")") + 2:].split()[0]


def command_of(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "?"


def processes_of(run):
    mine = set()
    pid = os.getpid()
    while pid > 1:
        mine.add(pid)
        pid = parent_of(pid)
    marker = ("OV_TEST_RUN=%s" % run).encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in mine:
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if marker in environment and state_of(int(name)) not in ("Z", "X"):
            found.append(int(name))
    return found


def end(pids):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        deadline = time.time() + 5
        while time.time() < deadline and any(state_of(p) not in ("Z", "X") for p in pids):
            time.sleep(0.1)


def main():
    run = "".join(c for c in os.environ.get("OV_TEST_RUN", "") if c.isalnum())
    if not run:
        print("OV_TEST_RUN is not set (scripts/test.sh names its runs): no run to check")
        return 77
    keep = os.environ.get("OV_TEST_KEEP", "") not in ("", "0")
    failed = False
    left = processes_of(run)
    if left:
        failed = True
        print("processes of this run still running after its tests:")
        for pid in left:
            print("  %d (parent %d): %s" % (pid, parent_of(pid), command_of(pid)[:300]))
        end(left)
    bases = {"/tmp", os.environ.get("OV_TEST_TMP") or "/tmp"}

    def run_folders():
        return sorted(f for base in bases for f in glob.glob(
            os.path.join(base, "orvanta-test-%s-*" % run)))

    # The reaper of a test program that ended just now may still be removing its folders: the
    # folders are looked for again until they are gone or the deadline has passed.
    folders = run_folders()
    deadline = time.time() + scaled(3)
    while folders and not keep and time.time() < deadline:
        time.sleep(0.2)
        folders = run_folders()
    if folders and keep:
        print("kept for inspection (OV_TEST_KEEP):")
        for folder in folders:
            print("  " + folder)
    elif folders:
        failed = True
        print("%d folders of this run left behind, removed (set OV_TEST_KEEP=1 to keep a "
              "failed test's):" % len(folders))
        for folder in folders:
            entries = sorted(os.listdir(folder))[:6] if os.path.isdir(folder) else []
            print("  %s: %s" % (folder, " ".join(entries)))
            shutil.rmtree(folder, ignore_errors=True)
    if not left:
        print("no process of run %s left" % run)
    if not folders:
        print("no folder of run %s left" % run)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
