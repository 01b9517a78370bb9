"""Helper of the sky test: the host program's window on an X server of its own, looked around
as a person does on the desktop (right-drag), and the mean colour of what it showed.

  skyview.py PROGRAM PROJECT OUT    writes OUT0.png (the first settled view, the VR overlay
                                    put away) and OUT1.png to OUT4.png (four turns
                                    of about 90 degrees to the right, a full circle);
                                    prints the mean red, green and blue over the five
"""
import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import firstview  # noqa: E402


def main(program, project, out):
    server, display = firstview.start_server()
    env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1")
    log_path = out + ".log"
    with open(log_path, "w") as log:
        view = firstview.popen([program, "view", project], env=env, stdout=log, stderr=log)
    try:
        deadline = time.time() + 240
        frame = firstview.settle_or_exit(view, env, out + "0.png", deadline, log_path)
        subprocess.run(["xdotool", "mousemove"] + firstview.at(600, 400) + ["key", "v"],
                       env=env)
        frame = firstview.settle_or_exit(view, env, out + "0.png", deadline, log_path,
                                         unlike=frame)
        # A turn is 800 pixels of drag (the look's rate is per pixel) in steps of 40, in as
        # many drags as the window's width needs (two in a window of 600).
        width, height = firstview.SIZE
        drags = -(-800 // (width - 100))
        drag = 800 // drags
        for n in range(1, 5):
            for _ in range(drags):
                x = (width - drag) // 2
                subprocess.run(["xdotool", "mousemove", str(x), str(height // 2), "mousedown",
                                "3"], env=env)
                for i in range(1, drag // 40 + 1):
                    subprocess.run(["xdotool", "mousemove", str(x + 40 * i), str(height // 2)],
                                   env=env)
                    time.sleep(0.05)
                subprocess.run(["xdotool", "mouseup", "3"], env=env)
            frame = firstview.settle_or_exit(view, env, out + "%d.png" % n, deadline, log_path,
                                             unlike=frame)
    finally:
        firstview.stop(view, server)
    from PIL import Image
    frames = [np.asarray(Image.open(out + "%d.png" % n).convert("RGB")).astype(np.float64)
              for n in range(5)]
    print("%.2f %.2f %.2f" % tuple(np.concatenate([f.reshape(-1, 3) for f in frames]).mean(0)))


if __name__ == "__main__":
    main(*sys.argv[1:4])
