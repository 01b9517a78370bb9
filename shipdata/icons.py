#!/usr/bin/env python3
"""Draws the engine's pictograms from Font Awesome's glyphs into PVR textures.

Every line of the table (icons.txt) gives a texture name, a glyph and optionally "crossed";
besides them, every icon the shipped files name (the tool list's tool icons, the scheme
file's option icons, the layouts' textures) that neither the table nor generate.py makes is
drawn from a glyph its name (or its tool's name) suggests, so that no control of the
installation is blank. Each is written as Textures/<name>: PVR version 3, 64 x 64 8-bit RGBA,
top row first, the glyph white (alpha its coverage) on a transparent ground, scaled to fit
52 pixels and centred. A name that does not end in ".pvr" cannot be read by the texture
manager: it is reported and skipped.
"""
import argparse
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

try:
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    sys.exit("icons.py needs Pillow: install the Debian package 'python3-pil' "
             "(scripts/install-deps.sh installs every dependency)")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402  (the PVR writer and the names it draws itself)

SIZE = 64
FIT = 52
# Drawn by generate.py: never drawn here again.
DRAWN_ELSEWHERE = set(generate.MENU_ICONS) | {
    "warningIconRed.pvr", "blank.pvr", "LaserPointer.pvr", "citationBackground.pvr",
    "noise.pvr", "skybox_0.pvr", "skybox_1.pvr", "skybox_2.pvr", "micOffRed.pvr",
    "starGold.pvr"} | {"ColorMap_%d.pvr" % i for i in range(1, 17)} | {
    "7_segment_%d.pvr" % i for i in range(10)}
# Words of a name, in this order, and the glyph each suggests.
GUESSES = [
    ("cut", "scissors"), ("plane", "scissors"), ("transform", "arrows"), ("move", "arrows"),
    ("count", "dot-circle-o"), ("roi", "object-group"), ("region", "object-group"),
    ("measur", "arrows-h"), ("ruler", "arrows-h"), ("label", "tag"), ("draw", "pencil"),
    ("paint", "paint-brush"), ("decorat", "location-arrow"), ("proofread", "check-square-o"),
    ("swc", "share-alt"), ("skeleton", "share-alt"), ("neuron", "share-alt"),
    ("trace", "code-fork"), ("tracer", "code-fork"), ("onion", "circle-o-notch"),
    ("mesh", "cubes"), ("review", "eye"), ("select", "mouse-pointer"), ("camera", "camera"),
    ("keyframe", "film"), ("key", "film"), ("drone", "paper-plane"), ("narrat", "commenting"),
    ("voice", "microphone"), ("record", "microphone"), ("teleport", "street-view"),
    ("raycast", "bullseye"), ("ray", "bullseye"), ("multiplayer", "users"),
    ("multiuser", "users"), ("user", "users"), ("multivariate", "bar-chart"),
    ("dvid", "th"), ("slice", "th"), ("coordinate", "map-marker"), ("mover", "hand-paper-o"),
    ("mask", "adjust"), ("colormap", "paint-brush"), ("color", "tint"), ("colour", "tint"),
    ("play", "play"), ("pause", "pause"), ("none", "hand-paper-o"),
]
FALLBACK = "square-o"


def glyph_codes(css_path):
    """Glyph name (without "fa-") -> code point, from the style sheet's ':before' rules."""
    codes = {}
    names = []
    for line in open(css_path, encoding="utf-8"):
        for name in re.findall(r"\.fa-([a-z0-9-]+):before", line):
            names.append(name)
        found = re.search(r'content:\s*"\\([0-9a-f]+)"', line)
        if found and names:
            for name in names:
                codes[name] = int(found.group(1), 16)
            names = []
    return codes


def read_table(path):
    entries = {}
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if len(words) not in (2, 3) or (len(words) == 3 and words[2] != "crossed"):
            sys.exit("%s:%d: want NAME GLYPH [crossed]" % (path, number))
        entries[words[0]] = (words[1], len(words) == 3)
    return entries


def guess(*texts):
    words = " ".join(texts).lower()
    for word, glyph in GUESSES:
        if word in words:
            return glyph
    return FALLBACK


def named_icons(resources):
    """(name, hint) of every icon the shipped files name."""
    found = []
    tools = os.path.join(resources, "Toolchain.xml")
    if os.path.exists(tools):
        for tool in ElementTree.parse(tools).getroot().iter("tool"):
            found.append((tool.get("icon", ""), tool.get("name", "") + " " +
                          tool.get("displayName", "")))
    scheme = os.path.join(resources, "shaders", "RenderSchemes.xml")
    if os.path.exists(scheme):
        for option in ElementTree.parse(scheme).getroot().iter("option"):
            found.append((option.get("icon", ""), option.get("name", "")))
    menus = os.path.join(resources, "Menus")
    for entry in sorted(os.listdir(menus)) if os.path.isdir(menus) else []:
        if not entry.endswith(".xml"):
            continue
        for node in ElementTree.parse(os.path.join(menus, entry)).getroot().iter():
            for key in ("texture0", "texture1"):
                if node.get(key):
                    found.append((node.get(key), node.get(key)))
    return [(name, hint) for name, hint in found if name]


def draw(font, code, crossed):
    glyph = chr(code)
    # Measured at a large size, then drawn at the size that fits.
    probe = ImageFont.truetype(font, 200)
    left, top, right, bottom = probe.getbbox(glyph)
    scale = FIT / max(right - left, bottom - top, 1)
    face = ImageFont.truetype(font, max(1, int(200 * scale)))
    left, top, right, bottom = face.getbbox(glyph)
    image = Image.new("L", (SIZE, SIZE), 0)
    pen = ImageDraw.Draw(image)
    pen.text(((SIZE - (right - left)) / 2 - left, (SIZE - (bottom - top)) / 2 - top), glyph,
             fill=255, font=face)
    if crossed:
        # A gap along the slash keeps it apart from the glyph.
        pen.line((8, 8, SIZE - 8, SIZE - 8), fill=0, width=12)
        pen.line((8, 8, SIZE - 8, SIZE - 8), fill=255, width=5)
    alpha = image.tobytes()
    pixels = bytearray()
    for a in alpha:
        pixels += bytes((255, 255, 255, a))
    return generate.pvr(bytes(pixels), SIZE, SIZE)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--table", required=True)
    parser.add_argument("--resources", required=True)
    parser.add_argument("--font", required=True)
    parser.add_argument("--css", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    codes = glyph_codes(args.css)
    wanted = dict(read_table(args.table))
    for name in wanted:
        if name in DRAWN_ELSEWHERE:
            sys.exit("%s: %s is drawn by generate.py" % (args.table, name))
    for name, hint in named_icons(args.resources):
        if name in wanted or name in DRAWN_ELSEWHERE:
            continue
        if not name.endswith(".pvr"):
            print("icons.py: '%s' is no PVR name; the texture manager cannot read it" % name,
                  file=sys.stderr)
            continue
        wanted[name] = (guess(hint, name), False)
    for name, (glyph, crossed) in sorted(wanted.items()):
        if glyph not in codes:
            sys.exit("%s: no glyph '%s' in %s" % (name, glyph, args.css))
        generate.write_file(os.path.join(args.out, "Textures", name),
                            draw(args.font, codes[glyph], crossed))


if __name__ == "__main__":
    main()
