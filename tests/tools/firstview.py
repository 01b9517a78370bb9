"""Helpers of the first-view tests: fixture stacks as a microscope writes them, the host
program's window on an X server of its own (started here, on a free display, and stopped
again), and the measures a person takes of a picture: where the volume lies in it, how many
bright blobs it shows, and at which period a pattern repeats.

  firstview.py stacks DIR [NAME...]  writes DIR/stack60.tif, DIR/slab16.tif, DIR/twelve/*.tif,
                                     DIR/checker.tif; with names, only those of them
  firstview.py window PROGRAM PROJECT OUT.png [MENUS.png]
                                     the window's first settled frame, overlay hidden; then,
                                     when asked, the settled frame after Ctrl (the menus)
  firstview.py menus PNG MENUS.png   "before after": the median grey where the menu panel
                                     stands, without and with the menus
  firstview.py captions MENUS.png    the heights of the text lines at the panel's left, in
                                     window pixels, top to bottom
  firstview.py place PNG             "coverage centre-offset" of the lit region, as fractions
  firstview.py blobs PNG TIFF...     "picture-count projection-count"
  firstview.py aim PNG TIFF...       "inside x-ok y-ok": the blobs where the voxels put them
  firstview.py period PNG TIFF       "picture-period projection-period" in voxels
  firstview.py maxgrey PNG           the picture's largest grey value
  firstview.py highbyte RAW DIR      "differing largest": how many voxels of RAW (8-bit, x
                                     fastest) differ from the high byte of DIR's TIFF pages,
                                     and RAW's largest value
  firstview.py objects PNG TIFF      "picture-count projection-count faintest/brightest": the
                                     objects a maximum projection of the (first channel's)
                                     voxels shows and those the picture shows, each labelled
                                     (scipy.ndimage.label), and the picture's dimmest object
                                     peak over its brightest, both above the room's level
  firstview.py vtk TIFF OUT.png W H  VTK's picture of the same voxels; prints its seconds
  firstview.py meshblock DIR [X,Y,Z] writes DIR/block.tif (a bright box of voxels in a clear
                                     volume), DIR/around.obj (a box just around those voxels),
                                     DIR/beside.obj (one as large beyond the volume's top) and
                                     DIR/across.obj (beyond its side across the view), the
                                     boxes in um for voxels of X x Y x Z um (default 1 1 1)
  firstview.py meshcover BARE MESHES "covered around beside": the share of the bright voxels'
                                     pixels in BARE that MESHES paints over; how much larger than
                                     them the painted region around them is; the painted pixels
                                     elsewhere, as a share of the voxels' pixels
  firstview.py nuclei DIR NAME X,Y,Z Z,Y,X  writes DIR/NAME.tif (an ImageJ stack of nuclei on
                                     a noise floor, voxels X x Y x Z um, shape Z,Y,X),
                                     DIR/NAME.obj (skimage's marching cubes of the nuclei's
                                     truth, in um from the first voxel's centre, as calibrated
                                     tools write it) and DIR/NAME.marker (Vaa3D's markers of
                                     their centres: 1-based voxel indices, y the row)
  firstview.py markers CSV TRUTH.npy X,Y,Z PX,PY,PZ  "inside count": the exported points
                                     that lie in a nucleus (voxels X x Y x Z, block tree
                                     PX x PY x PZ voxels)
  firstview.py nucleicover BARE MESHES "covered spill pixels": the share of the nuclei's
                                     pixels in BARE that MESHES paints red over, the red pixels
                                     away from them (farther than 3 pixels) as a share of
                                     theirs, and their count
"""
import ctypes
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np

# A helper leaves nothing behind: SIGTERM or SIGHUP (the test that started it stopping it)
# ends it through its `finally` blocks, which stop the engines and X servers it started; the
# helper itself gets SIGTERM when the program that started it ends, however that ends; and
# every engine and X server it starts (popen) gets a signal when the helper ends, however that
# ends.
_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _end_on_signal(number, frame):
    raise SystemExit(128 + number)


if threading.current_thread() is threading.main_thread():
    for _number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(_number, _end_on_signal)
    _libc.prctl(_PR_SET_PDEATHSIG, int(signal.SIGTERM), 0, 0, 0)


def popen(args, death_signal=signal.SIGKILL, **kwargs):
    """subprocess.Popen, the child getting `death_signal` when this helper ends (SIGTERM for
    an X server, which then removes its lock and socket files)."""
    helper = os.getpid()

    def prepare():
        _libc.prctl(_PR_SET_PDEATHSIG, int(death_signal), 0, 0, 0)
        if os.getppid() != helper:
            os._exit(127)
    return subprocess.Popen(args, preexec_fn=prepare, **kwargs)


def stacks(folder, names=()):
    import tifffile
    from scipy import ndimage
    rng = np.random.default_rng(20261229)
    wanted = set(names) or {"stack60", "slab16", "twelve", "checker"}
    unknown = wanted - {"stack60", "slab16", "twelve", "checker"}
    if unknown:
        raise SystemExit("unknown stacks: " + " ".join(sorted(unknown)))

    # Cells: a smooth bright texture through the whole box over a dim noise floor.
    def cells(shape, sigma):
        field = ndimage.gaussian_filter(rng.random(shape, dtype=np.float32), sigma)
        field = (field - field.min()) / (field.max() - field.min())
        return np.clip(40 + 210 * field + rng.integers(0, 20, shape), 0, 255).astype(np.uint8)

    # Each stack draws from a generator of its own, so that it is the same whichever others
    # are written with it.
    if "stack60" in wanted:
        tifffile.imwrite(os.path.join(folder, "stack60.tif"), cells((60, 256, 256), 4))
    rng = np.random.default_rng(20261230)
    if "slab16" in wanted:
        tifffile.imwrite(os.path.join(folder, "slab16.tif"), cells((16, 1024, 1024), 6))
    rng = np.random.default_rng(20261231)
    if "twelve" in wanted:
        twelve(folder, rng)
    if "checker" in wanted:
        # Squares of 4 voxels in all three directions.
        # The parity of the three square indices, in bytes: in 64-bit integers the sums took
        # two 1 GiB arrays.
        p = (np.arange(512) // 4 % 2).astype(np.uint8)
        checker = p[:, None, None] ^ p[None, :, None] ^ p[None, None, :]
        tifffile.imwrite(os.path.join(folder, "checker.tif"), checker * 200 + 20)


def twelve(folder, rng):
    """A 12-bit camera's stack in 16-bit pages: background about 51 to 300, blobs up to
    7410."""
    import tifffile
    z, y, x = np.mgrid[0:40, 0:128, 0:128]
    volume = 51 + rng.integers(0, 250, (40, 128, 128)).astype(np.float64)
    for cz, cy, cx, r in ((20, 40, 40, 12), (18, 90, 80, 16), (25, 60, 100, 9)):
        d = np.sqrt((z - cz) ** 2 + (y - cy) ** 2 + (x - cx) ** 2) / r
        volume += np.where(d < 1, 7100 * (1 - d * d), 0)
    volume = np.clip(volume, 51, 7410).astype(np.uint16)
    volume[20, 40, 40] = 7410
    os.makedirs(os.path.join(folder, "twelve"), exist_ok=True)
    for i, page in enumerate(volume):
        tifffile.imwrite(os.path.join(folder, "twelve", "page_%03d.tif" % i), page)


# The block's voxels (x, y, z from the volume's corner, half-open) in a 128-voxel cube, and
# the boxes the meshes stand on: two voxels around the block, and as large beyond z = 128.
BLOCK = ((16, 48), (16, 48), (64, 112))
AROUND = ((14, 50), (14, 50), (62, 114))
BESIDE = ((14, 50), (14, 50), (150, 202))
# Beyond the side across the view: a confocal's volume stands four times as tall as it is wide,
# so the frame that holds it whole has no room above it.
BESIDE_ACROSS = ((14, 50), (150, 202), (62, 114))


def box_obj(path, box, voxel=(1.0, 1.0, 1.0)):
    """A closed box as OBJ, its faces wound outwards: the box is given in voxel faces from
    the volume's corner and written in um from the first voxel's centre (voxel i's centre at
    i times its size), as calibrated tools write meshes."""
    (x0, x1), (y0, y1), (z0, z1) = [((lo - 0.5) * v, (hi - 0.5) * v)
                                    for (lo, hi), v in zip(box, voxel)]
    with open(path, "w") as out:
        for z in (z0, z1):
            for y in (y0, y1):
                for x in (x0, x1):
                    out.write("v %g %g %g\n" % (x, y, z))
        # Corners numbered 1 + x + 2y + 4z.
        for face in ((1, 3, 4, 2), (5, 6, 8, 7), (1, 2, 6, 5), (3, 7, 8, 4), (1, 5, 7, 3),
                     (2, 4, 8, 6)):
            out.write("f %d %d %d\nf %d %d %d\n" % (face[0], face[1], face[2], face[0],
                                                     face[2], face[3]))


def meshblock(folder, voxel=(1.0, 1.0, 1.0)):
    import tifffile
    volume = np.full((128, 128, 128), 10, np.uint8)
    (x0, x1), (y0, y1), (z0, z1) = BLOCK
    volume[z0:z1, y0:y1, x0:x1] = 250
    tifffile.imwrite(os.path.join(folder, "block.tif"), volume)
    box_obj(os.path.join(folder, "around.obj"), AROUND, voxel)
    box_obj(os.path.join(folder, "beside.obj"), BESIDE, voxel)
    box_obj(os.path.join(folder, "across.obj"), BESIDE_ACROSS, voxel)


def meshcover(bare_path, meshes_path):
    """The block is the largest white region of the bare frame (the room has only a small
    glow as bright); the meshes paint what changed by more than 8 grey values. Around the
    block is its bounding box grown by a fifth on every side."""
    from scipy import ndimage
    bare, meshes = grey(bare_path), grey(meshes_path)
    white, _ = ndimage.label(bare >= 235)
    sizes = np.bincount(white.ravel())
    sizes[0] = 0
    block = white == np.argmax(sizes)
    painted = np.abs(meshes - bare) > 8
    painted[:4], painted[-4:], painted[:, :4], painted[:, -4:] = False, False, False, False
    ys, xs = np.nonzero(block)
    grow = ((ys.max() - ys.min()) // 5, (xs.max() - xs.min()) // 5)
    near = np.zeros_like(block)
    near[max(0, ys.min() - grow[0]):ys.max() + 1 + grow[0],
         max(0, xs.min() - grow[1]):xs.max() + 1 + grow[1]] = True
    # The painted region that holds the block, and all painted away from it.
    labels, _ = ndimage.label(painted & near)
    held = np.isin(labels, np.unique(labels[block & painted]))
    held &= labels > 0
    count = float(block.sum())
    print("%.3f %.3f %.3f" % ((block & painted).sum() / count, held.sum() / count,
                              (painted & ~near).sum() / count))


def nuclei(folder, name, voxel, shape):
    """Nuclei of radius 5 um spread over the stack's depth; their truth is where the
    microscope's signal is above half its peak (0.85 of the radius), and the mesh is
    skimage's surface of that truth with the stack's spacing, written x, y, z in um with the
    first voxel's centre at 0, as skimage and VTK place it."""
    import microscope
    from skimage import measure
    vx, vy, vz = voxel
    volume, objects = microscope.make(shape=shape, voxel=voxel, bits=8, objects=9, radius=5.0)
    microscope.write(os.path.join(folder, name + ".tif"), volume, voxel, unit="micron")
    z, y, x = np.ogrid[0:shape[0], 0:shape[1], 0:shape[2]]
    truth = np.zeros(shape, bool)
    centres = [o["voxel"] for o in objects if o["channel"] == 0]
    for cx, cy, cz in centres:
        d = np.sqrt(((z - cz) * vz) ** 2 + ((y - cy) * vy) ** 2 + ((x - cx) * vx) ** 2)
        truth |= d < 0.85 * 5.0
    # A clear layer around the stack closes the surfaces of nuclei at its faces.
    padded = np.pad(truth.astype(np.float32), 1)
    verts, faces, _, _ = measure.marching_cubes(padded, 0.5, spacing=(vz, vy, vx))
    verts -= np.array([vz, vy, vx])
    with open(os.path.join(folder, name + ".obj"), "w") as out:
        for pz, py, px in verts:
            # Red, as 0-1 vertex colours (open3d's way), so that the window tells it apart.
            out.write("v %.5f %.5f %.5f 1.0 0.0 0.0\n" % (px, py, pz))
        for a, b, c in faces + 1:
            out.write("f %d %d %d\n" % (a, b, c))
    with open(os.path.join(folder, name + ".marker"), "w") as out:
        out.write("##x,y,z,radius,shape,name,comment, color_r,color_g,color_b\n")
        for cx, cy, cz in centres:
            out.write("%.3f,%.3f,%.3f,0,1,,,255,0,0\n" % (cx + 1, cy + 1, cz + 1))
    np.save(os.path.join(folder, name + ".truth.npy"), truth)


def nucleicover(bare_path, meshes_path):
    """The nuclei are the bare frame's bright pixels (the room stays below 160 grey); the
    meshes are red: their pixels are those far redder than green and blue."""
    from PIL import Image
    from scipy import ndimage
    bare = grey(bare_path)
    meshes = np.asarray(Image.open(meshes_path).convert("RGB")).astype(np.int32)
    nuclei = bare >= 160
    r, g, b = meshes[..., 0], meshes[..., 1], meshes[..., 2]
    painted = (r > 100) & (r > g + 60) & (r > b + 60)
    near = ndimage.binary_dilation(nuclei, iterations=3)
    count = float(max(1, nuclei.sum()))
    print("%.3f %.3f %d" % ((nuclei & painted).sum() / count, (painted & ~near).sum() / count,
                            nuclei.sum()))


def markers(csv_path, truth_path, voxel, padded):
    """"inside count": how many of the exported points (the project's frame: um about the
    block tree's centre) lie in a nucleus of the truth, and how many there are."""
    truth = np.load(truth_path)
    rows = [line.split(",") for line in open(csv_path).read().splitlines()
            if line and line[0] not in "#c"]
    inside = 0
    for row in rows:
        p = np.array([float(v) for v in row[1:4]])
        # Voxel i's centre stands at (i + 0.5 - padded / 2) times the voxel size.
        x, y, z = np.rint(p / np.array(voxel) + np.array(padded) / 2.0 - 0.5).astype(int)
        if 0 <= z < truth.shape[0] and 0 <= y < truth.shape[1] and 0 <= x < truth.shape[2]:
            inside += bool(truth[z, y, x])
    print("%d %d" % (inside, len(rows)))


def highbyte(raw_path, folder):
    import tifffile
    pages = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".tif"))
    source = np.stack([tifffile.imread(p) for p in pages])
    ours = np.fromfile(raw_path, np.uint8).reshape(source.shape)
    print("%d %d" % (np.count_nonzero(ours != (source >> 8).astype(np.uint8)), ours.max()))


def grey(path):
    from PIL import Image
    return np.asarray(Image.open(path).convert("L")).astype(np.float64)


# The engine's window is 12.5 x 8.33 inches at the screen's dots per inch, and the helpers'
# servers have one screen of the window's size. At 48 dots per inch the window is 600 x 400, a
# quarter of a common monitor's 1200 x 800 (96): what the tests measure holds at either size
# (shares of the picture, counts made from its size), and the software renderer, most of a
# window test's time, draws a quarter of the pixels. The engine's overlay and menus are laid
# out in points, so that they stand where they stand at 96, scaled by SCALE.
DPI = 48
SCALE = DPI / 96.0
SIZE = (round(1200 * SCALE), round(800 * SCALE))


def at(x, y):
    """A point given on the 1200 x 800 window, on the helpers' window (xdotool's words)."""
    return [str(round(x * SCALE)), str(round(y * SCALE))]


def start_server(dpi=DPI):
    """An X server on a display number no other run holds (tried from a random start), once
    it answers; its screen is the window's size (SIZE at DPI, or the same inches at `dpi`:
    Xvfb's RandR output has no physical size, from which GLFW would assume 96, so that server
    runs without RandR and GLFW takes the screen's millimetres that -dpi sets)."""
    size = (round(12.5 * dpi), round(800 * dpi / 96.0))
    import random
    start = random.randrange(600, 990)
    for number in range(start, start + 40):
        if os.path.exists("/tmp/.X%d-lock" % number) or \
                os.path.exists("/tmp/.X11-unix/X%d" % number):
            continue
        display = ":%d" % number
        server = popen(["Xvfb", display, "-screen", "0", "%dx%dx24" % size, "-dpi", str(dpi),
                        "-extension", "RANDR", "-nolisten", "tcp"], signal.SIGTERM,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while time.time() < deadline and server.poll() is None:
            if subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return server, display
            time.sleep(0.1)
        server.terminate()
        server.wait()
    raise SystemExit("no X server could be started")


def stop(view, server):
    """Ends the engine (killed when it does not end within 20 s), then its X server (killed
    when it does not end within 10 s). A SIGTERM meanwhile (the test stopping the helper)
    changes nothing: an end cut short would leave the X server to no one who reaps it."""
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_IGN)
    try:
        view.terminate()
        try:
            view.wait(20)
        except subprocess.TimeoutExpired:
            view.kill()
            view.wait()
    finally:
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def engine_window_shown(view, env):
    """Whether the engine's own window is on the screen: a window of its process is mapped
    and its start-up picture (a window of its own, up for seconds on a loaded machine) is
    gone. Before that the screen is black or the start-up picture, and either holds still
    long enough to pass for a settled frame."""
    def shown(*query):
        found = subprocess.run(["xdotool", "search", "--onlyvisible"] + list(query), env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return set(found.stdout.split()) if found.returncode == 0 else set()
    return bool(shown("--pid", str(view.pid)) - shown("--class", "SplashWindow"))


# A frame has settled when the screenshots stayed alike while the engine drew many frames:
# on a loaded machine it may draw a frame a second or less, and two shots half a second apart
# then agree while the volume is still on its way. Its frames are counted in the CPU time of
# its drawing threads (its main thread and the software renderer's), which a frame costs
# whatever else the machine does: SETTLED_DRAWING seconds are some 75 frames of the 600 x 400
# window (most of a second on a quiet machine, seconds on a loaded one), and the shots agree
# for SETTLED_SECONDS at least. In the window suites, alone and beside two processor hogs on
# two cores, the pictures that held still for a second or more and then changed again had
# held still for 0.63 s of drawing at most (half of SETTLED_DRAWING), but for one that changed
# just past its second. SETTLED_LONGEST alike seconds settle a frame in any case: on a
# machine so loaded that the engine gets a fraction of a core, a picture that changes by
# itself every few seconds would otherwise never gather the frames.
SETTLED_SECONDS = 1.0
SETTLED_DRAWING = 1.25
SETTLED_LONGEST = 3.0


def drawing_seconds(pid):
    """The CPU seconds the drawing threads of process `pid` used so far: its main thread and
    Mesa's rasterizer threads ("llvmpipe-N"), not the threads that read the volume's data."""
    ticks = 0
    try:
        threads = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return 0.0
    for tid in threads:
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as comm:
                name = comm.read().strip()
            if tid != str(pid) and not name.startswith("llvmpipe"):
                continue
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            continue
    return ticks / float(os.sysconf("SC_CLK_TCK"))


def screen(env):
    """The whole screen of env's display as an RGB picture, read over the X connection
    (Pillow's XCB grab); None when the server does not answer. A shot takes milliseconds,
    where ImageMagick's `import` took seconds beside a drawing engine on two cores and held
    the engine back with it."""
    from PIL import ImageGrab
    try:
        return ImageGrab.grab(xdisplay=env["DISPLAY"]).convert("RGB")
    except OSError:
        return None


# Shots are taken every SHOT_INTERVAL seconds: a settled frame is seen that much after it
# settled, while the engine draws on at full speed.
SHOT_INTERVAL = 0.25


def settle(view, env, shot, deadline, unlike=None):
    """The frame the screen settles on once the engine's window is up, kept as `shot` (a
    PNG): screenshots every SHOT_INTERVAL until they have agreed for SETTLED_SECONDS and
    SETTLED_DRAWING seconds of the engine's drawing, or for SETTLED_LONGEST; with `unlike`
    (the frame before a key or a drag), only a frame that differs from it counts. None when
    the engine ended or `deadline` passed first."""
    alike_since, drawn_since = None, 0.0
    # The last shots, newest last, as many as span half a second: a shot is alike when it
    # agrees with each of them, so that a picture creeping on slowly differs from the shot half
    # a second before it, as it did when shots were half a second apart.
    recent = []
    # Once the engine's window is up it stays up: it is looked for until then only.
    shown = False
    while time.time() < deadline and view.poll() is None:
        time.sleep(SHOT_INTERVAL)
        shown = shown or engine_window_shown(view, env)
        picture = screen(env) if shown else None
        if picture is None:
            continue
        # Grey levels in 16 bits: their differences fit, and the mean of their absolute values
        # is the same as in floats (sums of whole numbers far below 2^53), at a fifth of the cost.
        now, frame = time.time(), np.asarray(picture.convert("L")).astype(np.int16)
        drawn = drawing_seconds(view.pid)
        if not recent or any(np.abs(frame - before).mean() >= 0.05 for before in recent):
            alike_since, drawn_since = now, drawn
        recent = (recent + [frame])[-round(0.5 / SHOT_INTERVAL):]
        alike = now - alike_since
        if (alike >= SETTLED_LONGEST or
                (alike >= SETTLED_SECONDS and drawn - drawn_since >= SETTLED_DRAWING)) and \
                (unlike is None or np.abs(frame - unlike).mean() >= 0.05):
            picture.save(shot, "PNG")
            return frame
    return None


def settle_or_exit(view, env, shot, deadline, log_path, unlike=None):
    """settle(), or the end of the helper with what the engine said."""
    frame = settle(view, env, shot, deadline, unlike)
    if frame is None:
        raise SystemExit("the window did not settle (%s); the engine said:\n%s" %
                         ("it ended" if view.poll() is not None else "the deadline passed",
                          open(log_path).read()[-3000:]))
    return frame


def window(program, project, out, menus=None, dpi=DPI):
    """The frame the window settles on (at most 180 s from the start), the VR overlay
    switched off with its key so that only the scene counts; with `menus`, Ctrl is pressed
    next and the frame it settles on is kept there. The server's screen is the window's size
    (SIZE, or the same inches at `dpi`: the menus' type is measured on a common monitor's
    1200 x 800 at 96)."""
    dpi = int(dpi)
    server, display = start_server(dpi)
    env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1")
    log_path = out + ".log"
    with open(log_path, "w") as log:
        view = popen([program, "view", project], env=env, stdout=log, stderr=log)
    try:
        shot, deadline = out + ".shot.png", time.time() + 180
        frame = settle_or_exit(view, env, shot, deadline, log_path)
        # The pointer over the window gives it the keys; a key's frame counts once the
        # picture has changed.
        middle = [str(round(600 * dpi / 96.0)), str(round(400 * dpi / 96.0))]
        subprocess.run(["xdotool", "mousemove"] + middle + ["key", "v"], env=env)
        frame = settle_or_exit(view, env, shot, deadline, log_path, unlike=frame)
        os.replace(shot, out)
        if menus:
            subprocess.run(["xdotool", "key", "Control_L"], env=env)
            settle_or_exit(view, env, shot, deadline, log_path, unlike=frame)
            os.replace(shot, menus)
    finally:
        stop(view, server)


def lit(a):
    """What stands out of the room behind the volume: the room's level is the picture's
    border (the volume lies inside it), and the lit part differs from it by more than a
    tenth of the picture's range (8 grey values at least)."""
    border = np.concatenate([a[:4].ravel(), a[-4:].ravel(), a[:, :4].ravel(), a[:, -4:].ravel()])
    room = np.median(border)
    mask = np.abs(a - room) > max(8.0, 0.1 * (a.max() - a.min()))
    # The window's edge rows (a line the window system leaves black) are no volume.
    mask[:4], mask[-4:], mask[:, :4], mask[:, -4:] = False, False, False, False
    return mask


def place(path):
    """The lit region's bounding box as a share of the frame, and how far its centre lies
    from the frame's centre, as a share of the frame's width."""
    a = grey(path)
    ys, xs = np.nonzero(lit(a))
    h, w = a.shape
    box = (xs.max() + 1 - xs.min()) * (ys.max() + 1 - ys.min()) / (w * h)
    centre = np.hypot((xs.min() + xs.max() + 1) / 2 - w / 2, (ys.min() + ys.max() + 1) / 2 - h / 2)
    print("%.3f %.3f" % (box, centre / w))


def menus(path, menus_path):
    """The median grey of the frame's middle (a fifth of its width, a fifth of its height,
    just above the centre), where the menu panel that Ctrl opens stands, in the frame without
    the menus and in the frame with them."""
    before, after = grey(path), grey(menus_path)
    h, w = before.shape
    box = (slice(int(0.35 * h), int(0.55 * h)), slice(int(0.4 * w), int(0.6 * w)))
    print("%.0f %.0f" % (np.median(before[box]), np.median(after[box])))


def captions(menus_path):
    """The text lines at the left of the menus' panel (a strip from 30 to 110 pixels across,
    where the volume menu's slider titles and its automatic buttons' captions stand), each as
    the height of its tallest glyph (a connected bright part at least 3 pixels high, so that
    minus signs and the dots of an i do not count), top to bottom."""
    from scipy import ndimage
    a = grey(menus_path)[:, 30:110]
    parts, count = ndimage.label(a > 128)
    glyphs = []
    for rows, cols in ndimage.find_objects(parts):
        high = rows.stop - rows.start
        if 3 <= high <= 30 and cols.stop - cols.start <= 30:
            glyphs.append((rows.start, rows.stop))
    lines = []
    for top, bottom in sorted(glyphs):
        if lines and top < lines[-1][1]:
            lines[-1] = [lines[-1][0], max(lines[-1][1], bottom), max(lines[-1][2], bottom - top)]
        else:
            lines.append([top, bottom, bottom - top])
    print(" ".join(str(line[2]) for line in lines))


def peaks(image, shape):
    """The bright blobs of a picture, counted by their peaks: the picture's lit part scaled to
    `shape`, smoothed, and each local maximum standing clear of the background labelled."""
    from PIL import Image
    from scipy import ndimage
    ys, xs = np.nonzero(lit(image))
    crop = image[ys.min():ys.max() + 1, xs.min():xs.max() + 1]
    scaled = np.asarray(Image.fromarray(crop).resize((shape[1], shape[0]), Image.BILINEAR))
    smooth = ndimage.gaussian_filter(scaled, 3)
    floor = np.median(smooth)
    top = (smooth == ndimage.maximum_filter(smooth, size=21)) & \
        (smooth > floor + 0.15 * (smooth.max() - floor))
    return ndimage.label(top)[1]


def peak_points(image, sigma, size):
    """The positions (x, y) of the local maxima standing clear of the background."""
    from scipy import ndimage
    smooth = ndimage.gaussian_filter(image, sigma)
    floor = np.median(smooth)
    top = (smooth == ndimage.maximum_filter(smooth, size=size)) & \
        (smooth > floor + 0.15 * (smooth.max() - floor))
    labels, n = ndimage.label(top)
    return np.array([(x, y) for y, x in ndimage.center_of_mass(top, labels, range(1, n + 1))])


def aim(path, tiffs):
    """Whether the lit part lies inside the picture, and whether the blobs' peaks sit where
    their peaks in a maximum projection of the voxels put them when the volume's centre is
    the picture's centre (either axis may be mirrored): "inside x-ok y-ok"."""
    import tifffile
    a = grey(path)
    h, w = a.shape
    ys, xs = np.nonzero(a > 3)
    inside = xs.min() > 0 and ys.min() > 0 and xs.max() + 1 < w and ys.max() + 1 < h
    volume = np.stack([tifffile.imread(t) for t in tiffs])
    projection = volume.max(axis=0).astype(np.float64)
    mine = peak_points(a, w / 150.0, int(w / 25) | 1)
    theirs = peak_points(projection, 3, 21)
    centre = np.array(projection.shape[::-1]) / 2.0
    scale = mine.std(axis=0).mean() / theirs.std(axis=0).mean()
    offset = (theirs.mean(axis=0) - centre) * scale
    seen = mine.mean(axis=0) - np.array([w / 2.0, h / 2.0])
    ok = [min(abs(seen[i] - offset[i]), abs(seen[i] + offset[i])) / (w, h)[i] <= 0.02
          for i in (0, 1)]
    print(inside, ok[0], ok[1], len(mine), len(theirs))


def blobs(path, tiffs):
    import tifffile
    volume = np.stack([tifffile.imread(t) for t in tiffs]) if len(tiffs) > 1 else \
        tifffile.imread(tiffs[0])
    projection = volume.max(axis=0).astype(np.float64)
    print(peaks(grey(path), projection.shape), peaks(projection, projection.shape))


def peak_period(image):
    """The period (in the image's pixels) of the strongest non-constant frequency."""
    image = image - image.mean()
    spectrum = np.abs(np.fft.rfft2(image))
    fy = np.fft.fftfreq(image.shape[0])[:, None]
    fx = np.fft.rfftfreq(image.shape[1])[None, :]
    # Shading across the whole picture is no pattern: periods beyond 64 pixels are left out.
    spectrum[np.hypot(fx, fy) < 1.0 / 64] = 0
    y, x = np.unravel_index(np.argmax(spectrum), spectrum.shape)
    return 1.0 / np.hypot(fx[0, x], fy[y, 0])


def period(path, tiff):
    import tifffile
    from PIL import Image
    a = grey(path)
    ys, xs = np.nonzero(lit(a))
    crop = a[ys.min():ys.max() + 1, xs.min():xs.max() + 1]
    volume = tifffile.imread(tiff)
    # Seen from above: front-to-back emission and absorption through the top layers (only
    # those are taken to 0-1 floats).
    alpha, light, through = 0.2, np.zeros(volume.shape[1:]), np.ones(volume.shape[1:])
    for layer in volume[::-1][:64].astype(np.float64) / 255.0:
        light += through * alpha * layer
        through *= 1 - alpha * layer
    side = volume.shape[2]
    # The crop spans the volume's width: its period in voxels is its period in pixels scaled.
    resized = np.asarray(Image.fromarray(crop).resize((side, side), Image.BILINEAR))
    print("%.2f %.2f" % (peak_period(resized), peak_period(light)))


def objects(path, tiff):
    """Separate bright objects over a noise floor, in the picture and in numpy's maximum
    projection along z. The projection's objects stand above the middle between its median
    (the floor's maximum) and its top. The picture's stand above the room's level (its border)
    by more than a fifth of the brightest object's height over it, smoothed over a pixel and a
    half against single bright pixels; regions smaller than a twentieth of the mean region are
    specks, not objects."""
    import tifffile
    from scipy import ndimage

    def count(mask):
        labels, n = ndimage.label(mask)
        if n == 0:
            return labels, []
        sizes = ndimage.sum(mask, labels, range(1, n + 1))
        keep = [i + 1 for i, size in enumerate(sizes) if size >= sizes.mean() / 20.0]
        return labels, keep

    volume = tifffile.imread(tiff)
    if volume.ndim == 4:
        volume = volume[:, 0]
    projection = ndimage.gaussian_filter(volume.max(axis=0).astype(np.float64), 1.0)
    floor = np.median(projection)
    _, theirs = count(projection > floor + 0.5 * (projection.max() - floor))

    a = ndimage.gaussian_filter(grey(path), 1.5)
    border = np.concatenate([a[:4].ravel(), a[-4:].ravel(), a[:, :4].ravel(), a[:, -4:].ravel()])
    height = a - np.median(border)
    height[:4], height[-4:], height[:, :4], height[:, -4:] = 0, 0, 0, 0
    labels, mine = count(height > 0.2 * height.max())
    tops = [height[labels == i].max() for i in mine]
    ratio = min(tops) / max(tops) if tops else 0.0
    print("%d %d %.3f" % (len(mine), len(theirs), ratio))


def maxgrey(path):
    print(int(grey(path).max()))


def vtk_picture(tiff, out, width, height):
    start = time.time()
    import tifffile
    import vtk
    from vtk.util import numpy_support
    a = tifffile.imread(tiff)
    image = vtk.vtkImageData()
    image.SetDimensions(a.shape[2], a.shape[1], a.shape[0])
    image.GetPointData().SetScalars(numpy_support.numpy_to_vtk(
        a.ravel(), deep=False, array_type=vtk.VTK_UNSIGNED_CHAR))
    mapper = vtk.vtkGPUVolumeRayCastMapper()
    mapper.SetInputData(image)
    colour = vtk.vtkColorTransferFunction()
    colour.AddRGBPoint(0, 0, 0, 0)
    colour.AddRGBPoint(255, 1, 1, 1)
    opacity = vtk.vtkPiecewiseFunction()
    opacity.AddPoint(0, 0.0)
    opacity.AddPoint(255, 0.2)
    prop = vtk.vtkVolumeProperty()
    prop.SetColor(colour)
    prop.SetScalarOpacity(opacity)
    prop.SetInterpolationTypeToLinear()
    volume = vtk.vtkVolume()
    volume.SetMapper(mapper)
    volume.SetProperty(prop)
    renderer = vtk.vtkRenderer()
    renderer.AddVolume(volume)
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.AddRenderer(renderer)
    window.SetSize(width, height)
    renderer.ResetCamera()
    window.Render()
    grab = vtk.vtkWindowToImageFilter()
    grab.SetInput(window)
    grab.Update()
    writer = vtk.vtkPNGWriter()
    writer.SetFileName(out)
    writer.SetInputConnection(grab.GetOutputPort())
    writer.Write()
    print("%.3f" % (time.time() - start))


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "stacks":
        stacks(args[0], args[1:])
    elif command == "window":
        window(*args)
    elif command == "menus":
        menus(args[0], args[1])
    elif command == "captions":
        captions(args[0])
    elif command == "place":
        place(args[0])
    elif command == "aim":
        aim(args[0], args[1:])
    elif command == "blobs":
        blobs(args[0], args[1:])
    elif command == "period":
        period(args[0], args[1])
    elif command == "objects":
        objects(args[0], args[1])
    elif command == "maxgrey":
        maxgrey(args[0])
    elif command == "highbyte":
        highbyte(args[0], args[1])
    elif command == "meshblock":
        meshblock(args[0], *([tuple(float(v) for v in args[1].split(","))] if args[1:] else []))
    elif command == "meshcover":
        meshcover(args[0], args[1])
    elif command == "nuclei":
        nuclei(args[0], args[1], tuple(float(v) for v in args[2].split(",")),
               tuple(int(v) for v in args[3].split(",")))
    elif command == "markers":
        markers(args[0], args[1], tuple(float(v) for v in args[2].split(",")),
                tuple(int(v) for v in args[3].split(",")))
    elif command == "nucleicover":
        nucleicover(args[0], args[1])
    elif command == "vtk":
        vtk_picture(args[0], args[1], int(args[2]), int(args[3]))
    else:
        raise SystemExit("unknown command " + command)
