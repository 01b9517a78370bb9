"""The window's pictures for make-shots.sh, taken once they have settled instead of after a
fixed sleep (the window tests' helper, tests/tools/firstview.py, decides when a picture has
settled: the screenshots agree while the engine draws on).

  settle.py grab OUT                       the screen as it is now, as OUT (a PNG)
  settle.py PID OUT [UNLIKE] [SECONDS]     the screen once it has settled, as OUT; with
                                           UNLIKE (a grab from before a click or a key), only
                                           once it differs from that picture too. Waits at
                                           most SECONDS (60); ends with 1 when the engine
                                           PID ended or the picture did not settle by then.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "tools"))
import firstview  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402


class Running:
    """The engine's process as firstview.settle asks about it (poll, pid)."""

    def __init__(self, pid):
        self.pid = pid

    def poll(self):
        return None if os.path.exists("/proc/%d" % self.pid) else 1


def main(args):
    env = dict(os.environ)
    if args[0] == "grab":
        picture = firstview.screen(env)
        if picture is None:
            raise SystemExit("the X server does not answer")
        picture.save(args[1], "PNG")
        return 0
    pid, out = int(args[0]), args[1]
    unlike = None
    if len(args) > 2 and args[2]:
        unlike = np.asarray(Image.open(args[2]).convert("L")).astype(np.float64)
    seconds = float(args[3]) if len(args) > 3 else 60.0
    if firstview.settle(Running(pid), env, out, time.time() + seconds, unlike) is None:
        print("settle.py: the picture %s did not settle%s within %g s" %
              (out, " on a change" if unlike is not None else "", seconds), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
