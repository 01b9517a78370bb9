"""Helper of the two-engine session test: two people, each with a home of their own and the
host program's window on an X server of their own, who join one session by its access code
and look at each other. They keep the shipped settings but for their own look and the
server's ports: no room directory, so an engine asks the servers of its machine where the
room of the code runs.

  pairview.py PROGRAM PROJECT OUTDIR SERVER_PORT TCP_BASE CODE

prints "ready", then answers one line per command read from stdin:

  start                  both homes get their settings, both windows open; "up" once both
                         show a settled picture
  join P                 person P (a or b) runs `orvanta send 6 CODE`; its replies
  leave P                `orvanta send 6 " "`
  hold P KEY / let P KEY presses / releases a key in P's window
  step P KEY SECONDS     holds a key in P's window for SECONDS (one xdotool chain, so that
                         no round trip to the test lengthens it)
  turn P DX              a right-drag of DX pixels in P's window (looks around)
  mic P                  clicks the microphone button of P's overlay
  shot P NAME            P's screen as OUTDIR/NAME.png once the picture has settled (see
                         settled_shot); "size W H", followed by "unsettled" when it did not
                         settle in 60 s
  look NAME X Y R C      in OUTDIR/NAME.png: the pixels dominated by channel C (g or b) and
                         the red ones, within R pixels of (X, Y) and in the whole picture:
                         "colour-near colour-all red-near red-all cx cy fx fy" (cx, cy the
                         centre of the near colour pixels; fx, fy that of the largest white
                         region near, a head's face; -1 without any)
  quit                   ends both engines and X servers
"""
import os
import re
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import firstview  # noqa: E402

# The users' own colours: A green, B blue (their heads are drawn at half these).
COLOURS = {"a": 0xFF00FF00, "b": 0xFF4060FF}


def set_setting(text, kind, name, value):
    pattern = r'<%s name="%s" value="[^"]*" />' % (kind, name)
    line = '<%s name="%s" value="%s" />' % (kind, name, value)
    if re.search(pattern, text):
        return re.sub(pattern, line, text)
    raise SystemExit("no setting %s in the shipped settings" % name)


class Person:
    def __init__(self, name, program, project, outdir):
        self.name, self.program, self.project = name, program, project
        self.home = os.path.join(outdir, "home-" + name)
        os.makedirs(self.home, exist_ok=True)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        self.env.update(HOME=self.home, LIBGL_ALWAYS_SOFTWARE="1")
        self.env.setdefault("LP_NUM_THREADS", "2")
        self.log_path = os.path.join(outdir, name + ".log")
        self.server = self.view = None

    def settle(self, settings):
        # The first run writes the shipped defaults; the person's own choices go into them.
        subprocess.run([self.program, "info", self.project], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)
        path = os.path.join(self.home, ".local/share/Orvanta/config.xml")
        text = open(path).read()
        for kind, name, value in settings:
            text = set_setting(text, kind, name, value)
        open(path, "w").write(text)

    def open(self):
        self.server, display = firstview.start_server()
        self.env["DISPLAY"] = display
        log = open(self.log_path, "w")
        self.view = firstview.popen([self.program, "view", self.project], env=self.env,
                                     stdout=log, stderr=log)

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True)

    def said(self):
        return open(self.log_path).read()[-3000:]


def wait_settled(people, outdir):
    """Each window's settled picture (firstview.settle), kept as OUTDIR/settle-P.png; all of
    them within 90 s."""
    deadline = time.time() + 90
    for p in people:
        firstview.settle_or_exit(p.view, p.env, os.path.join(outdir, "settle-%s.png" % p.name),
                                 deadline, p.log_path)


def settled_shot(p, path):
    """P's screen at PATH once it has settled (firstview.settle: its shots agreed over some
    75 frames of the engine and a second at least, so that it shows the state of the
    moment, not a frame a loaded engine drew a second ago), at most 60 s. False when it never
    did."""
    return firstview.settle(p.view, p.env, path, time.time() + 60) is not None


def look(path, x, y, r, channel):
    from PIL import Image
    a = np.asarray(Image.open(path).convert("RGB")).astype(np.int32)
    red, green, blue = a[..., 0], a[..., 1], a[..., 2]
    if channel == "g":
        colour = (green > red + 40) & (green > blue + 40)
    else:
        colour = (blue > red + 40) & (blue > green + 40)
    reddish = (red > green + 80) & (red > blue + 80)
    ys, xs = np.mgrid[0:a.shape[0], 0:a.shape[1]]
    near = (xs - x) ** 2 + (ys - y) ** 2 <= r * r
    cy, cx = (ys[colour & near].mean(), xs[colour & near].mean()) if (colour & near).any() \
        else (-1, -1)
    # The face: the largest white region near (the badge's icon is a smaller one).
    from scipy import ndimage
    white = (a.min(axis=2) > 200) & (a.max(axis=2) - a.min(axis=2) < 40) & near
    labels, count = ndimage.label(white)
    fy, fx = -1, -1
    if count:
        sizes = np.bincount(labels.ravel())
        sizes[0] = 0
        fy, fx = ndimage.center_of_mass(labels == np.argmax(sizes))
    return "%d %d %d %d %.1f %.1f %.1f %.1f" % ((colour & near).sum(), colour.sum(),
                                                (reddish & near).sum(), reddish.sum(), cx, cy,
                                                fx, fy)


def main(program, project, outdir, server_port, tcp_base, code):
    print("ready", flush=True)
    people = {n: Person(n, program, project, outdir) for n in ("a", "b")}
    try:
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            command, args = words[0], words[1:]
            p = people.get(args[0]) if args else None
            if command == "start":
                for person in people.values():
                    person.settle([
                        ("int", "multiplayerServerPort", server_port),
                        ("int", "multiplayerServerTcpBasePort", tcp_base),
                        # Rooms are asked for on loopback only: the shipped broadcast
                        # address would send the question out of the machine.
                        ("string", "lanDiscoveryAddress", "127.0.0.1"),
                        ("int", "avatarColorARGB", COLOURS[person.name] - (1 << 32)),
                        ("string", "avatarName", "person " + person.name),
                        # No sky: the violet of the shipped one through the room's windows
                        # would count as the blue person's colour.
                        ("int", "skyboxID", -1)])
                for person in people.values():
                    person.open()
                wait_settled(list(people.values()), outdir)
                reply = "up"
            elif command in ("join", "leave"):
                done = subprocess.run([program, "send", "6", code if command == "join" else " "],
                                      env=p.env, capture_output=True, text=True, timeout=60)
                reply = "%d %s" % (done.returncode,
                                   " / ".join(l for l in done.stdout.splitlines() if l))
            elif command in ("hold", "let"):
                p.xdo("mousemove", *firstview.at(600, 300),
                      "keydown" if command == "hold" else "keyup", args[1])
                reply = "ok"
            elif command == "step":
                p.xdo("mousemove", *firstview.at(600, 300), "keydown", args[1],
                      "sleep", "%.3f" % float(args[2]), "keyup", args[1])
                reply = "ok"
            elif command == "turn":
                # A turn is so many pixels of drag whatever the window's size: the drag
                # starts where the window has room for it on the way.
                dx = int(args[1])
                x, y = (firstview.SIZE[0] - dx) // 2, firstview.SIZE[1] * 3 // 8
                p.xdo("mousemove", x, y, "mousedown", 3)
                steps = max(1, abs(dx) // 40)
                for i in range(1, steps + 1):
                    p.xdo("mousemove", x + dx * i // steps, y)
                    time.sleep(0.05)
                p.xdo("mouseup", 3)
                reply = "ok"
            elif command == "mic":
                # The overlay's microphone: the fourth button from the right of the row along
                # the bottom (60 points a button and 10 between, 20 from the edges).
                # The overlay's layout counts in pixels at 96 dots per inch (firstview.at).
                p.xdo("mousemove", *firstview.at(1200 - 470, 800 - 50), "click", 1)
                time.sleep(0.2)
                p.xdo("mousemove", *firstview.at(600, 300))
                reply = "ok"
            elif command == "shot":
                path = os.path.join(outdir, args[1] + ".png")
                settled = settled_shot(p, path)
                from PIL import Image
                size = Image.open(path).size if os.path.exists(path) else (0, 0)
                reply = "size %d %d" % size + ("" if settled else " unsettled")
            elif command == "look":
                reply = look(os.path.join(outdir, args[0] + ".png"), float(args[1]),
                             float(args[2]), float(args[3]), args[4])
            elif command == "quit":
                break
            else:
                reply = "unknown command " + command
            for person in people.values():
                if person.view and person.view.poll() is not None:
                    reply += " (engine %s ended; it said: %s)" % (
                        person.name, person.said().replace("\n", " | ")[-1500:])
            print(reply, flush=True)
    finally:
        for person in people.values():
            if person.view:
                firstview.stop(person.view, person.server)


if __name__ == "__main__":
    main(*sys.argv[1:7])
