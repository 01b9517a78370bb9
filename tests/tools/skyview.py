"""Helper of the sky test: the host program's window on an X server of its own, looked around
as a person does on the desktop (right-drag), and the mean colour of what it showed.

  skyview.py PROGRAM PROJECT OUT    writes OUT0.png (the first view, 8 s after the start, the
                                    VR overlay put away) and OUT1.png to OUT4.png (four turns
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
    log = open(out + ".log", "w")
    view = subprocess.Popen([program, "view", project], env=env, stdout=log, stderr=log)
    try:
        time.sleep(8)
        if view.poll() is not None:
            log.flush()
            raise SystemExit("the engine ended; it said:\n" + open(out + ".log").read()[-3000:])
        subprocess.run(["xdotool", "mousemove", "600", "400", "key", "v"], env=env)
        time.sleep(2)
        subprocess.run(["import", "-window", "root", out + "0.png"], env=env, check=True)
        for n in range(1, 5):
            subprocess.run(["xdotool", "mousemove", "200", "400", "mousedown", "3"], env=env)
            for i in range(1, 21):
                subprocess.run(["xdotool", "mousemove", str(200 + 40 * i), "400"], env=env)
                time.sleep(0.05)
            subprocess.run(["xdotool", "mouseup", "3"], env=env)
            time.sleep(1)
            subprocess.run(["import", "-window", "root", out + "%d.png" % n], env=env, check=True)
    finally:
        firstview.stop(view, server)
    from PIL import Image
    frames = [np.asarray(Image.open(out + "%d.png" % n).convert("RGB")).astype(np.float64)
              for n in range(5)]
    print("%.2f %.2f %.2f" % tuple(np.concatenate([f.reshape(-1, 3) for f in frames]).mean(0)))


if __name__ == "__main__":
    main(*sys.argv[1:4])
