#!/usr/bin/env python3
"""Generates the data files the engine ships beside the scheme file.

- One fragment shader per allowed option combination of every render of the scheme file,
  named as the engine opens it: shaders/DVR/<fshader><define string>.fs, where the define
  string is the render's default defines followed by "-<defines>" for each enabled option,
  last candidate first. Each file is "#version 330 core", one "#define" per '-'-separated
  token of the define string, then the stem's body (bodies/<fshader>.fs).
- The built-in colour maps Textures/ColorMap_<n>.pvr from the table in colormaps.txt: PVR
  version 3, 8-bit RGBA, 1 x 256, one level, no metadata; row 0 holds the top intensity.
- The ray jitter Textures/noise.pvr: 256 x 256 8-bit RGBA, every byte from a fixed-seed
  xorshift generator, so every build ships the same noise.
- The citation panel's background Textures/citationBackground.pvr: 64 x 64 8-bit RGBA, a
  dark translucent panel whose one-pixel rim is lighter.
- The HUD's warning icon Textures/warningIconRed.pvr: 64 x 64 8-bit RGBA, a red disc with a
  white exclamation mark on a transparent ground.
- The participants' badges Textures/micOffRed.pvr (a red disc with a microphone struck
  through: the user is muted) and Textures/starGold.pvr (a gold star: the presenter): 256 x
  256 8-bit RGBA, transparent around the shape.
- The empty icon Textures/blank.pvr: 4 x 4 8-bit RGBA, fully transparent (radial-menu
  buttons without an icon of their own show it).
- The start-up picture SplashScreen.png: 480 x 240 8-bit RGBA (PNG colour type 6), a dark
  panel with a lighter rim and a band of colour, transparent outside its rounded corners.
- The skies of the configuration menu Textures/skybox_0.pvr ("Nebulae": violet and teal
  clouds with stars), skybox_1.pvr ("Sunny": a blue sky over a grey-brown ground) and
  skybox_2.pvr ("Sunset": an orange horizon under a purple sky): 64 x 64 8-bit RGBA cube
  maps (faces +X, -X, +Y, -Y, +Z, -Z; Z is up).
- The menu icons Textures/<name>.pvr: 64 x 64 8-bit RGBA, white shapes on a transparent
  ground: "pin.pvr", "pin_off.pvr" (crossed out), "visible.pvr", "lock_visible.pvr",
  "play_icon_white.pvr", "pause_icon_white.pvr", "sound.pvr", "mute.pvr" (crossed out),
  "previous_icon.pvr", "next_icon.pvr", "x.pvr", "stopIcon.pvr" (the plane brush) and
  "singleVolume.pvr" (the cube brush), "show.pvr", "hide.pvr" (crossed out),
  "Decorator_Arrow.pvr", "Decorator_Box.pvr", "Measure_Ruler.pvr", "Measure_Angle.pvr" and
  "checkMark.pvr"; for the counting tool "Counting_SHOWOutsideROI.pvr" (a box with points
  outside it), "Counting_HIDEOutsideROI.pvr" (crossed out), "checkMarkCyan.pvr" and
  "checkMarkMagenta.pvr" (check marks, tinted by the prompt).
- The ROI tool's icons Textures/<name>.pvr, in the same form: "mask.pvr", "maximize.pvr",
  "new.pvr", "Transformation_ResetMesh.pvr", "mergeMesh.pvr", "newROI.pvr", "resize.pvr"
  and "drag.pvr".
- The volume action menu's render-mode icons Textures/<name>.pvr, of the same kind:
  "surface_icon.pvr" (a disc), "average_icon.pvr" (even bars) and one per option of the
  scheme file, "<option>_icon.pvr": "COLORRGB_icon.pvr" (three discs), "EMISSION_icon.pvr" (a
  sun) and "MAXPROJECTION_icon.pvr" (bars with a peak).
- The main menu's placeholder pictures Textures/<name>.pvr: 64 x 64 8-bit RGBA, white shapes
  on a transparent ground: "defaultProjectThumbnail.pvr" (a cube), "folderClosed.pvr" (a
  folder), "folderClosedSynced.pvr" (a folder with a cloud) and "ovGuy.pvr" (a presenter).
- The cursor dot of the in-world displays Textures/LaserPointer.pvr: 32 x 32 8-bit RGBA, a
  white disc whose alpha falls off towards its rim, transparent outside.
- The wristwatch's digits Textures/7_segment_0.pvr ... 7_segment_9.pvr: 32 x 64 8-bit RGBA,
  the digit's lit segments light green on a dark, opaque face.
- The meeting room's surfaces (the room model of bdae.py names them): Textures/roomWall.pvr
  (warm plaster), roomFloor.pvr (brown wooden boards), roomCarpet.pvr (a blue woven carpet),
  roomCeiling.pvr (off-white ceiling panels), roomFrame.pvr (the dark window frames and TV
  housings), roomLight.pvr (the ceiling lights), and the furniture's roomWood.pvr,
  roomMetal.pvr and roomFabric.pvr: 128 x 128 8-bit RGBA, opaque, seamless
  when repeated, with every mip level down to 1 x 1 so that the far floor does not shimmer.

Every output is written to a temporary name and renamed into place; stale variant files of
an earlier scheme are removed.
"""
import argparse
import math
import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
MAP_ROWS = 256


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def read_renders(scheme_path):
    """The renders as the engine reads them: options in order, global options after them,
    rules keyed by condition (a later rule with the same condition replaces the lists)."""
    root = ElementTree.parse(scheme_path).getroot()
    globals_ = [(g.get("name", ""), g.get("defines", "")) for g in root.findall("global_option")]
    renders = []
    for node in root.findall("render"):
        first_defaults = node.find("defaultDefines")
        rules = {}
        for rule in node.findall("option_rule"):
            rules[rule.get("condition", "")] = (
                [a.get("name", "") for a in rule.findall("active")],
                [i.get("name", "") for i in rule.findall("inactive")],
            )
        renders.append({
            "name": node.get("name", ""),
            "fshader": node.get("fshader", ""),
            "defaults": first_defaults.get("list", "") if first_defaults is not None else "",
            "options": [(o.get("name", ""), o.get("defines", "")) for o in node.findall("option")]
                       + globals_,
            "rules": rules,
        })
    return renders


def variant_define_strings(render):
    """The define strings of the allowed combinations, in the engine's build order."""
    candidates = render["options"]
    result = []
    for subset in range(1 << len(candidates)):
        chosen = [candidates[i] for i in reversed(range(len(candidates))) if subset >> i & 1]
        names = {name for name, _ in chosen}
        allowed = True
        for _, defines in chosen:
            if defines in render["rules"]:
                activated, deactivated = render["rules"][defines]
                allowed &= all(n in names for n in activated)
                allowed &= not any(n in names for n in deactivated)
        if allowed:
            result.append(render["defaults"] + "".join("-" + d for _, d in chosen))
    return result


def generate_shaders(renders, bodies_dir, out_dir):
    dvr = os.path.join(out_dir, "shaders", "DVR")
    os.makedirs(dvr, exist_ok=True)
    wanted = {}
    for render in renders:
        body_path = os.path.join(bodies_dir, render["fshader"] + ".fs")
        with open(body_path, encoding="utf-8") as f:
            body = f.read()
        for defines in variant_define_strings(render):
            tokens = [t for t in defines.split("-") if t]
            for token in tokens:
                if not IDENTIFIER.match(token):
                    sys.exit(f"{render['name']}: define '{token}' is not a GLSL identifier")
            text = "#version 330 core\n" + "".join(f"#define {t}\n" for t in tokens) + body
            wanted[render["fshader"] + defines + ".fs"] = text.encode("utf-8")
    for name in os.listdir(dvr):
        if name.endswith(".fs") and name not in wanted:
            os.remove(os.path.join(dvr, name))
    for name, data in wanted.items():
        path = os.path.join(dvr, name)
        if not os.path.exists(path) or open(path, "rb").read() != data:
            write_file(path, data)
    return len(wanted)


def parse_colour(text):
    text = text.lstrip("#")
    if len(text) not in (6, 8):
        raise ValueError(f"colour '{text}' is not #rrggbb or #rrggbbaa")
    channels = [int(text[i:i + 2], 16) for i in range(0, len(text), 2)]
    return channels + [255] * (4 - len(channels))


def read_colour_maps(table_path):
    maps = {}
    with open(table_path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.lstrip().startswith("#"):
                continue
            fields = line.split()
            if not fields:
                continue
            index, stops = int(fields[0]), []
            for stop in fields[2:]:
                position, colour = stop.split(":")
                stops.append((float(position), parse_colour(colour)))
            if len(stops) < 2 or stops[0][0] != 0.0 or stops[-1][0] != 1.0:
                sys.exit(f"{table_path}:{number}: stops must run from 0 to 1")
            if any(a[0] >= b[0] for a, b in zip(stops, stops[1:])):
                sys.exit(f"{table_path}:{number}: stop positions must increase")
            maps[index] = stops
    if sorted(maps) != list(range(1, 17)):
        sys.exit(f"{table_path}: maps 1 to 16 are needed, found {sorted(maps)}")
    return maps


def map_pixels(stops):
    """256 RGBA pixels, row 0 the top intensity."""
    rows = []
    for row in range(MAP_ROWS):
        x = (MAP_ROWS - 1 - row) / (MAP_ROWS - 1)
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if x <= p1:
                w = (x - p0) / (p1 - p0)
                rows.append(bytes(int(round(a + (b - a) * w)) for a, b in zip(c0, c1)))
                break
    return b"".join(rows)


def pvr(pixels, width=1, height=MAP_ROWS, levels=1):
    """A PVR 3 file of 8-bit RGBA `pixels`: `levels` mip levels, the largest first."""
    header = struct.pack("<IIIIIIIIIIIII", 0x03525650, 0, 0x61626772, 0x08080808, 0, 0,
                         height, width, 1, 1, 1, levels, 0)
    return header + pixels


NOISE_SIZE = 256
NOISE_SEED = 0x9E3779B9


def noise_pixels():
    """NOISE_SIZE^2 RGBA pixels of xorshift32 bytes (the low byte of each step)."""
    state = NOISE_SEED
    out = bytearray(NOISE_SIZE * NOISE_SIZE * 4)
    for i in range(len(out)):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        out[i] = state & 0xFF
    return bytes(out)


def generate_noise(out_dir):
    write_file(os.path.join(out_dir, "Textures", "noise.pvr"),
               pvr(noise_pixels(), NOISE_SIZE, NOISE_SIZE))


PANEL_SIZE = 64


def panel_pixels():
    """A dark, mostly opaque panel with a lighter one-pixel rim."""
    out = bytearray()
    for y in range(PANEL_SIZE):
        for x in range(PANEL_SIZE):
            rim = x in (0, PANEL_SIZE - 1) or y in (0, PANEL_SIZE - 1)
            out += bytes((160, 160, 160, 255)) if rim else bytes((20, 20, 24, 220))
    return bytes(out)


def generate_panel(out_dir):
    write_file(os.path.join(out_dir, "Textures", "citationBackground.pvr"),
               pvr(panel_pixels(), PANEL_SIZE, PANEL_SIZE))


ICON_SIZE = 64


def warning_icon_pixels():
    """A red disc with a white exclamation mark; transparent outside the disc."""
    out = bytearray()
    centre = (ICON_SIZE - 1) / 2
    for y in range(ICON_SIZE):
        for x in range(ICON_SIZE):
            dx, dy = x - centre, y - centre
            if dx * dx + dy * dy > (ICON_SIZE / 2 - 1) ** 2:
                out += bytes((0, 0, 0, 0))
            elif abs(dx) < 4 and (10 <= y <= 40 or 46 <= y <= 53):
                out += bytes((255, 255, 255, 255))
            else:
                out += bytes((200, 20, 20, 255))
    return bytes(out)


def generate_warning_icon(out_dir):
    write_file(os.path.join(out_dir, "Textures", "warningIconRed.pvr"),
               pvr(warning_icon_pixels(), ICON_SIZE, ICON_SIZE))


BADGE_SIZE = 256


def mute_badge_pixels():
    """A red disc with a white microphone struck through; transparent outside the disc."""
    out = bytearray()
    c = (BADGE_SIZE - 1) / 2
    for y in range(BADGE_SIZE):
        for x in range(BADGE_SIZE):
            dx, dy = x - c, y - c
            if dx * dx + dy * dy > (BADGE_SIZE / 2 - 2) ** 2:
                out += bytes((0, 0, 0, 0))
                continue
            head = dx * dx / 30.0 ** 2 + (dy + 25) ** 2 / 55.0 ** 2 <= 1.0
            stand = (abs(dx) < 6 and 40 <= dy <= 75) or (abs(dx) < 35 and 75 <= dy <= 85)
            strike = abs(dx + dy) < 9 and abs(dx) < 80
            white = head or stand or strike
            out += bytes((255, 255, 255, 255)) if white else bytes((205, 25, 25, 255))
    return bytes(out)


def star_badge_pixels():
    """A five-pointed gold star; transparent around it."""
    out = bytearray()
    c = (BADGE_SIZE - 1) / 2
    outer, inner = BADGE_SIZE / 2 - 4, (BADGE_SIZE / 2 - 4) * 0.4
    for y in range(BADGE_SIZE):
        for x in range(BADGE_SIZE):
            dx, dy = x - c, c - y
            r = math.hypot(dx, dy)
            angle = (math.atan2(dx, dy) + 2 * math.pi) % (2 * math.pi / 5)
            t = abs(angle - math.pi / 5) / (math.pi / 5)
            edge = inner + (outer - inner) * t ** 1.6
            inside = r <= edge
            shade = 1.0 - 0.35 * r / outer
            out += bytes((int(250 * shade), int(195 * shade), int(40 * shade), 255)) \
                if inside else bytes((0, 0, 0, 0))
    return bytes(out)


def generate_badges(out_dir):
    write_file(os.path.join(out_dir, "Textures", "micOffRed.pvr"),
               pvr(mute_badge_pixels(), BADGE_SIZE, BADGE_SIZE))
    write_file(os.path.join(out_dir, "Textures", "starGold.pvr"),
               pvr(star_badge_pixels(), BADGE_SIZE, BADGE_SIZE))


BLANK_SIZE = 4


def generate_blank_icon(out_dir):
    write_file(os.path.join(out_dir, "Textures", "blank.pvr"),
               pvr(bytes(BLANK_SIZE * BLANK_SIZE * 4), BLANK_SIZE, BLANK_SIZE))


LASER_SIZE = 32


def laser_pixels():
    """A white dot, opaque at its centre and fading to nothing at its rim."""
    out = bytearray()
    centre = (LASER_SIZE - 1) / 2
    for y in range(LASER_SIZE):
        for x in range(LASER_SIZE):
            r = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5 / (LASER_SIZE / 2)
            alpha = 0 if r >= 1 else int(255 * min(1.0, 2.0 * (1.0 - r)))
            out += bytes((255, 255, 255, alpha))
    return bytes(out)


def generate_laser_pointer(out_dir):
    write_file(os.path.join(out_dir, "Textures", "LaserPointer.pvr"),
               pvr(laser_pixels(), LASER_SIZE, LASER_SIZE))


# The wristwatch's digits: seven segments, lit ones light green on a dark face.
SEGMENT_SIZE = (32, 64)
SEGMENTS = {0: "abcdef", 1: "bc", 2: "abdeg", 3: "abcdg", 4: "bcfg", 5: "acdfg", 6: "acdefg",
            7: "abc", 8: "abcdefg", 9: "abcdfg"}


def segment_pixels(digit):
    width, height = SEGMENT_SIZE
    lit = SEGMENTS[digit]
    mid, t, m = height // 2, 5, 5  # half height, stroke, margin

    def on(x, y):
        horizontal = m + t <= x < width - m - t
        left, right = m <= x < m + t, width - m - t <= x < width - m
        upper, lower = m + t <= y < mid, mid <= y < height - m - t
        return (("a" in lit and horizontal and m <= y < m + t) or
                ("g" in lit and horizontal and mid - t // 2 <= y < mid - t // 2 + t) or
                ("d" in lit and horizontal and height - m - t <= y < height - m) or
                ("f" in lit and left and upper) or ("b" in lit and right and upper) or
                ("e" in lit and left and lower) or ("c" in lit and right and lower))
    out = bytearray()
    for y in range(height):
        for x in range(width):
            out += bytes((120, 255, 140, 255)) if on(x, y) else bytes((12, 16, 14, 255))
    return bytes(out)


def generate_segment_digits(out_dir):
    for digit in range(10):
        write_file(os.path.join(out_dir, "Textures", "7_segment_%d.pvr" % digit),
                   pvr(segment_pixels(digit), *SEGMENT_SIZE))


SPLASH_SIZE = (480, 240)
SPLASH_CORNER = 24


def splash_pixels():
    """Rows of RGBA bytes: a rounded dark panel, lighter rim, a coloured band."""
    width, height = SPLASH_SIZE
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            cx = min(x, width - 1 - x)
            cy = min(y, height - 1 - y)
            outside = False
            if cx < SPLASH_CORNER and cy < SPLASH_CORNER:
                dx, dy = SPLASH_CORNER - cx, SPLASH_CORNER - cy
                outside = dx * dx + dy * dy > SPLASH_CORNER * SPLASH_CORNER
            if outside:
                row += bytes((0, 0, 0, 0))
            elif cx < 2 or cy < 2:
                row += bytes((180, 190, 200, 255))
            elif 150 <= y < 160:
                row += bytes((40 + x * 180 // width, 120, 220 - x * 180 // width, 255))
            else:
                row += bytes((18, 22, 30, 230))
        rows.append(bytes(row))
    return rows


def png(rows, width, height):
    """An 8-bit RGBA PNG of the rows (filter 0 on every row)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def generate_splash(out_dir):
    write_file(os.path.join(out_dir, "SplashScreen.png"), png(splash_pixels(), *SPLASH_SIZE))


def shape_icon(inside):
    """ICON_SIZE^2 RGBA pixels: white where inside(x, y) holds (x, y in -1..1, y up)."""
    out = bytearray()
    for row in range(ICON_SIZE):
        for column in range(ICON_SIZE):
            x = (column + 0.5) / ICON_SIZE * 2 - 1
            y = 1 - (row + 0.5) / ICON_SIZE * 2
            out += bytes((255, 255, 255, 255)) if inside(x, y) else bytes((255, 255, 255, 0))
    return bytes(out)


def crossed(inside):
    return lambda x, y: inside(x, y) or abs(x + y) < 0.12 and abs(x) < 0.85


def pin(x, y):
    head = x * x + (y - 0.45) ** 2 < 0.3 ** 2
    return head or (abs(x) < 0.07 and -0.85 < y < 0.2)


def eye(x, y):
    outline = (x / 0.85) ** 2 + (y / 0.45) ** 2 < 1
    return outline and not (0.18 ** 2 < x * x + y * y < 0.3 ** 2)


def lock(x, y):
    body = abs(x) < 0.55 and -0.8 < y < 0.1
    shackle = 0.25 ** 2 < x * x + (y - 0.1) ** 2 < 0.4 ** 2 and y > 0.1
    return body or shackle


def play(x, y):
    return -0.5 < x < 0.6 and abs(y) < (0.6 - x) * 0.6


def pause(x, y):
    return abs(y) < 0.6 and (-0.5 < x < -0.15 or 0.15 < x < 0.5)


def mesh(x, y):
    """A triangulated patch: the outline and the inner edges of two triangles."""
    inside = abs(x) < 0.75 and abs(y) < 0.6
    edge = abs(abs(x) - 0.75) < 0.08 or abs(abs(y) - 0.6) < 0.08 or abs(x * 0.6 - y * 0.75) < 0.06
    return inside and edge


def speaker(x, y):
    box = -0.7 < x < -0.35 and abs(y) < 0.25
    cone = -0.35 <= x < 0.1 and abs(y) < 0.25 + (x + 0.35) * 1.1
    wave = 0.25 < x and 0.45 ** 2 < x * x + y * y < 0.58 ** 2
    return box or cone or wave


def cube(x, y):
    front = -0.6 < x < 0.35 and -0.7 < y < 0.25
    top = 0.25 <= y < 0.6 and -0.6 + (y - 0.25) < x < 0.35 + (y - 0.25)
    side = 0.35 <= x < 0.7 and -0.7 + (x - 0.35) < y < 0.25 + (x - 0.35)
    return front or top or side


def folder(x, y):
    body = abs(x) < 0.8 and -0.6 < y < 0.35
    tab = -0.8 < x < -0.15 and 0.35 <= y < 0.55
    return body or tab


def synced_folder(x, y):
    cloud = ((x - 0.2) ** 2 + (y + 0.15) ** 2 < 0.2 ** 2 or
             (x + 0.1) ** 2 + (y + 0.2) ** 2 < 0.15 ** 2 or
             (x - 0.45) ** 2 + (y + 0.2) ** 2 < 0.14 ** 2)
    return folder(x, y) and not cloud


def presenter(x, y):
    head = x * x + (y - 0.45) ** 2 < 0.25 ** 2
    body = abs(x) < 0.55 - (y + 0.8) * 0.2 and -0.8 < y < 0.1
    return head or body


def arrow_left(x, y):
    return abs(y) < 0.7 - abs(x + 0.1) * 0.9 and x > -0.7 or (abs(y) < 0.15 and -0.2 < x < 0.7)


def arrow_right(x, y):
    return arrow_left(-x, y)


def cross_mark(x, y):
    return abs(x) < 0.7 and abs(y) < 0.7 and (abs(x - y) < 0.2 or abs(x + y) < 0.2)


def square(x, y):
    return abs(x) < 0.55 and abs(y) < 0.55


def plane(x, y):
    return abs(x) < 0.7 and abs(y) < 0.35


def diagonal_arrow(x, y):
    u, v = (x + y) * 0.7071, (y - x) * 0.7071
    return (abs(v) < 0.1 and -0.8 < u < 0.5) or (0.3 < u < 0.9 and abs(v) < (0.9 - u) * 0.8)


def ruler(x, y):
    return abs(y) < 0.25 and abs(x) < 0.85 and not (abs(y) < 0.15 and abs((x * 5) % 1 - 0.5) > 0.35)


def angle_mark(x, y):
    return (abs(y + 0.6) < 0.08 and -0.7 < x < 0.7) or (abs(y + 0.6 - (x + 0.7) * 1.2) < 0.1 and -0.7 < x < 0.3)


def check_mark(x, y):
    return (abs(y + x + 0.2) < 0.15 and -0.6 < x < -0.1) or (abs(y - x + 0.2) < 0.15 and -0.2 < x < 0.7)


def box_outline(x, y):
    return square(x, y) and not (abs(x) < 0.4 and abs(y) < 0.4)


def plus(x, y):
    return (abs(x) < 0.15 and abs(y) < 0.75) or (abs(y) < 0.15 and abs(x) < 0.75)


def dot(x, y):
    return x * x + y * y < 0.45


def box_with_plus(x, y):
    return box_outline(x, y) or (abs(x) < 0.4 and abs(y) < 0.4 and plus(x * 2.2, y * 2.2))


def corners(x, y):
    return box_outline(x, y) and (abs(x) > 0.45 and abs(y) > 0.45)


def four_arrows(x, y):
    return plus(x, y) or (abs(x) + abs(y) > 0.55 and abs(x) + abs(y) < 0.9 and (abs(x) < 0.3 or abs(y) < 0.3))


def points_outside_box(x, y):
    box = abs(x + 0.2) < 0.45 and abs(y) < 0.45 and not (abs(x + 0.2) < 0.32 and abs(y) < 0.32)
    dots = (x - 0.65) ** 2 + (y - 0.45) ** 2 < 0.12 ** 2 or (x - 0.65) ** 2 + (y + 0.35) ** 2 < 0.12 ** 2
    return box or dots
def disc(x, y):
    return x * x + y * y < 0.8 ** 2


def three_discs(x, y):
    centres = ((0.0, 0.35), (-0.35, -0.25), (0.35, -0.25))
    return any((x - cx) ** 2 + (y - cy) ** 2 < 0.42 ** 2 for cx, cy in centres)


def sun(x, y):
    r = (x * x + y * y) ** 0.5
    return r < 0.4 or (0.55 < r < 0.9 and abs(((math.atan2(y, x) / math.pi * 4) % 1) - 0.5) < 0.15)


def peak_bars(x, y):
    heights = (-0.3, 0.1, 0.8, 0.2, -0.4)
    column = int((x + 1) / 2 * 5 - 1e-9)
    return -0.85 < y < heights[column] and abs(((x + 1) / 2 * 5) % 1 - 0.5) < 0.35


def level_bars(x, y):
    return -0.85 < y < 0.2 and abs(((x + 1) / 2 * 5) % 1 - 0.5) < 0.35


MENU_ICONS = {
    "defaultProjectThumbnail.pvr": cube,
    "folderClosed.pvr": folder,
    "folderClosedSynced.pvr": synced_folder,
    "ovGuy.pvr": presenter,
    "pin.pvr": pin,
    "pin_off.pvr": crossed(pin),
    "visible.pvr": eye,
    "lock_visible.pvr": lock,
    "play_icon_white.pvr": play,
    "pause_icon_white.pvr": pause,
    "sound.pvr": speaker,
    "mute.pvr": crossed(speaker),
    "someMeshIcon.pvr": mesh,
    "previous_icon.pvr": arrow_left,
    "next_icon.pvr": arrow_right,
    "x.pvr": cross_mark,
    "stopIcon.pvr": plane,
    "singleVolume.pvr": square,
    "show.pvr": eye,
    "hide.pvr": crossed(eye),
    "Counting_SHOWOutsideROI.pvr": points_outside_box,
    "Counting_HIDEOutsideROI.pvr": crossed(points_outside_box),
    "checkMarkCyan.pvr": check_mark,
    "checkMarkMagenta.pvr": check_mark,
    "Decorator_Arrow.pvr": diagonal_arrow,
    "Decorator_Box.pvr": box_outline,
    "Measure_Ruler.pvr": ruler,
    "Measure_Angle.pvr": angle_mark,
    "checkMark.pvr": check_mark,
    "mask.pvr": dot,
    "maximize.pvr": corners,
    "new.pvr": plus,
    "Transformation_ResetMesh.pvr": arrow_left,
    "mergeMesh.pvr": mesh,
    "newROI.pvr": box_with_plus,
    "resize.pvr": diagonal_arrow,
    "drag.pvr": four_arrows,
    "surface_icon.pvr": disc,
    "average_icon.pvr": level_bars,
    "COLORRGB_icon.pvr": three_discs,
    "EMISSION_icon.pvr": sun,
    "MAXPROJECTION_icon.pvr": peak_bars,
}


def generate_menu_icons(out_dir):
    for name, inside in MENU_ICONS.items():
        write_file(os.path.join(out_dir, "Textures", name),
                   pvr(shape_icon(inside), ICON_SIZE, ICON_SIZE))


def generate_colour_maps(table_path, out_dir):
    seen = {}
    for index, stops in sorted(read_colour_maps(table_path).items()):
        pixels = map_pixels(stops)
        if pixels in seen:
            sys.exit(f"colour maps {seen[pixels]} and {index} are the same")
        seen[pixels] = index
        write_file(os.path.join(out_dir, "Textures", f"ColorMap_{index}.pvr"), pvr(pixels))


SKY_SIZE = 64


def sky_pixels(colour):
    """The six faces of a sky cube map: colour(dx, dy, dz) of each texel's unit direction."""
    def direction(face, u, v):
        a, b = 2.0 * u - 1.0, 2.0 * v - 1.0
        return [(1.0, -b, -a), (-1.0, -b, a), (a, 1.0, b), (a, -1.0, -b), (a, -b, 1.0),
                (-a, -b, -1.0)][face]
    out = bytearray()
    for face in range(6):
        for y in range(SKY_SIZE):
            for x in range(SKY_SIZE):
                dx, dy, dz = direction(face, (x + 0.5) / SKY_SIZE, (y + 0.5) / SKY_SIZE)
                length = (dx * dx + dy * dy + dz * dz) ** 0.5
                rgb = colour(dx / length, dy / length, dz / length)
                out += bytes(max(0, min(255, int(c))) for c in rgb) + b"\xff"
    return bytes(out)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def nebulae_colour(dx, dy, dz):
    """Deep space: violet and teal clouds over near black, with scattered stars."""
    cloud = 0.5 + 0.25 * math.sin(3.1 * dx + 1.7 * dz) * math.cos(2.3 * dy - 0.9 * dx) + \
        0.25 * math.sin(5.3 * dz + 2.9 * dy)
    base = mix((8, 6, 22), (92, 38, 120), cloud * cloud)
    base = mix(base, (30, 110, 130), max(0.0, math.sin(4.1 * dy + 2.2 * dz)) * 0.35)
    star = math.sin(97.0 * dx + 13.0) * math.sin(89.0 * dy + 7.0) * math.sin(83.0 * dz + 3.0)
    return mix(base, (255, 255, 240), 1.0 if star > 0.93 else 0.0)


def sunny_colour(dx, dy, dz):
    """A blue sky over a grey-brown ground, the horizon soft: pale blue near the horizon,
    deepening towards the zenith."""
    t = (dz + 0.1) / 0.2
    return mix((96, 88, 80), mix((180, 206, 238), (64, 128, 218), dz * 1.4), t)


def sunset_colour(dx, dy, dz):
    """An orange horizon under a purple sky, the sun low in +y, a dark ground."""
    sky = mix((250, 140, 60), (70, 40, 110), dz * 1.6)
    sun = max(0.0, dy * 0.9 + 0.1 - abs(dz)) ** 6
    sky = mix(sky, (255, 230, 150), sun * 4.0)
    return mix((40, 28, 30), sky, (dz + 0.05) / 0.1)


# The configuration menu's named skies, by id: 0 "Nebulae", 1 "Sunny", 2 "Sunset".
SKIES = [nebulae_colour, sunny_colour, sunset_colour]


def generate_sky(out_dir):
    header = struct.pack("<IIIIIIIIIIIII", 0x03525650, 0, 0x61626772, 0x08080808, 0, 0,
                         SKY_SIZE, SKY_SIZE, 1, 1, 6, 1, 0)
    for number, colour in enumerate(SKIES):
        write_file(os.path.join(out_dir, "Textures", "skybox_%d.pvr" % number),
                   header + sky_pixels(colour))


ROOM_TEXTURE_SIZE = 128


def mipmapped_pvr(pixels, size):
    """A square 8-bit RGBA PVR with every mip level, each the 2 x 2 mean of the one above."""
    levels, level, full = [bytes(pixels)], bytes(pixels), size
    while size > 1:
        half = size // 2
        smaller = bytearray()
        for y in range(half):
            for x in range(half):
                for c in range(4):
                    total = sum(level[((2 * y + dy) * size + 2 * x + dx) * 4 + c]
                                for dy in (0, 1) for dx in (0, 1))
                    smaller.append((total + 2) // 4)
        levels.append(bytes(smaller))
        level, size = bytes(smaller), half
    return pvr(b"".join(levels), full, full, len(levels))


def lattice_noise(x, y, period, seed):
    """Smooth value noise in [0, 1] on a lattice that repeats every `period` cells: sampled at
    texel / (size / period), it tiles without a seam."""
    def corner(i, j):
        h = ((i % period) * 73856093 ^ (j % period) * 19349663 ^ seed * 83492791) & 0xFFFFFFFF
        h = (h ^ (h >> 13)) * 1274126177 & 0xFFFFFFFF
        return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0
    i, j = int(math.floor(x)), int(math.floor(y))
    fx, fy = x - i, y - j
    fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    top = corner(i, j) + (corner(i + 1, j) - corner(i, j)) * fx
    bottom = corner(i, j + 1) + (corner(i + 1, j + 1) - corner(i, j + 1)) * fx
    return top + (bottom - top) * fy


def room_surface(colour_of):
    """The texture of one room surface: colour_of(x, y) -> (r, g, b) for each texel."""
    out = bytearray()
    for y in range(ROOM_TEXTURE_SIZE):
        for x in range(ROOM_TEXTURE_SIZE):
            out += bytes(max(0, min(255, int(round(c)))) for c in colour_of(x, y)) + b"\xff"
    return out


def shade(colour, factor):
    return tuple(c * factor for c in colour)


def wall_colour(x, y):
    """Warm plaster: a faint, broad mottling and a finer grain."""
    n = 0.6 * lattice_noise(x / 16.0, y / 16.0, 8, 1) + 0.4 * lattice_noise(x / 4.0, y / 4.0, 32, 2)
    return shade((214, 200, 178), 0.94 + 0.1 * n)


def floor_colour(x, y):
    """Brown boards along the texture's x, eight across it, each of its own shade, with the
    grain running along them and a dark seam between them."""
    board, within = divmod(y, ROOM_TEXTURE_SIZE // 8)
    # The boards' ends are staggered: each board is cut at its own place along x.
    cut = (board * 37) % ROOM_TEXTURE_SIZE
    tone = 0.82 + 0.3 * lattice_noise(board * 3.0, 0.5, 24, 3)
    grain = lattice_noise((x + cut) / 8.0, y / 2.0, 16, 4)
    seam = within == 0 or (x - cut) % ROOM_TEXTURE_SIZE == 0
    return shade((168, 116, 72), 0.55 if seam else tone * (0.9 + 0.18 * grain))


def carpet_colour(x, y):
    """A denim-blue woven carpet: a fine two-texel weave and a soft, uneven pile. Its blue
    stays within 40 of its green, so that the carpet does not read as the blue of a person's
    own colour in a picture."""
    weave = 0.96 if (x // 2 + y // 2) % 2 else 1.04
    pile = lattice_noise(x / 8.0, y / 8.0, 16, 5)
    return shade((72, 104, 134), weave * (0.92 + 0.16 * pile))


def ceiling_colour(x, y):
    """Off-white ceiling panels, two by two in the texture, with grey joints."""
    joint = x % (ROOM_TEXTURE_SIZE // 2) < 2 or y % (ROOM_TEXTURE_SIZE // 2) < 2
    speck = lattice_noise(x / 4.0, y / 4.0, 32, 6)
    return (150, 150, 148) if joint else shade((236, 234, 228), 0.97 + 0.05 * speck)


def frame_colour(x, y):
    """Dark, slightly brushed metal."""
    return shade((40, 40, 44), 0.9 + 0.2 * lattice_noise(x / 32.0, y / 2.0, 4, 7))


def light_colour(x, y):
    """A warm white diffuser panel."""
    return (255, 248, 232)


def wood_colour(x, y):
    """The tables' polished walnut: dark brown with a grain along x."""
    return shade((112, 72, 44), 0.85 + 0.25 * lattice_noise(x / 16.0, y / 2.0, 8, 8))


def metal_colour(x, y):
    """The furniture's satin steel."""
    return shade((160, 162, 168), 0.92 + 0.12 * lattice_noise(x / 2.0, y / 32.0, 4, 9))


def fabric_colour(x, y):
    """The chairs' charcoal upholstery: a fine weave."""
    weave = 0.9 if (x + y) % 4 < 2 else 1.1
    return shade((46, 48, 56), weave * (0.9 + 0.2 * lattice_noise(x / 8.0, y / 8.0, 16, 10)))


ROOM_TEXTURES = {"roomWall": wall_colour, "roomFloor": floor_colour,
                 "roomCarpet": carpet_colour, "roomCeiling": ceiling_colour,
                 "roomFrame": frame_colour, "roomLight": light_colour,
                 "roomWood": wood_colour, "roomMetal": metal_colour,
                 "roomFabric": fabric_colour}


def generate_room_textures(out_dir):
    for name, colour_of in ROOM_TEXTURES.items():
        write_file(os.path.join(out_dir, "Textures", name + ".pvr"),
                   mipmapped_pvr(room_surface(colour_of), ROOM_TEXTURE_SIZE))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--scheme", required=True)
    parser.add_argument("--bodies", required=True)
    parser.add_argument("--colormaps", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--stamp")
    args = parser.parse_args()
    count = generate_shaders(read_renders(args.scheme), args.bodies, args.out)
    generate_colour_maps(args.colormaps, args.out)
    generate_noise(args.out)
    generate_panel(args.out)
    generate_warning_icon(args.out)
    generate_badges(args.out)
    generate_blank_icon(args.out)
    generate_splash(args.out)
    generate_menu_icons(args.out)
    generate_sky(args.out)
    generate_segment_digits(args.out)
    generate_laser_pointer(args.out)
    generate_room_textures(args.out)
    if args.stamp:
        write_file(args.stamp, f"{count} variant shaders\n".encode())


if __name__ == "__main__":
    main()
