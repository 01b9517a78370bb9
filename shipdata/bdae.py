"""Writes model files (.bdae) for the engine's scene loader, from the format's tables alone.

Little-endian int32 and float32, no padding; a string is an int32 byte count and the bytes.
In order: the string table ({key, value}), the effect table ({id, ten channels in the
alphabetical order of their names - ambient, diffuse, emission, index of refraction,
reflective, reflectivity, shininess, specular, transparency, transparent - each colour
(4 floats), value (float), texture (string), kind (int32: 2 texture, 1 colour or value);
then the type}), the material table ({material id, effect id}), the geometry table ({id, part
count, parts: a geometry block and its material symbol}), then the node XML as one string.
A geometry block: the offsets of position, alpha, colour, normal, uv, uv2 (-1 when absent),
vertex count, index count, stride, the indices (uint16 when the index count is at most
65535, else uint32) and the interleaved vertices.

Also usable as a script: `bdae.py OUT_FOLDER` writes the engine's own models: the instanced
sphere "models/FlipMenu/Sphere.bdae" with its node "Sphere", the wristwatch
"models/Wristwatch/Wristwatch.bdae" (case "WatchBody" and "WatchBody2", the four digit faces
"segDisplay_0" to "segDisplay_3", each with a material of its own so that each shows its own
digit texture), the flip menu's buttons "models/FlipMenu/Hand.bdae" (children "Open" and
"Closed"), "models/FlipMenu/Podium.bdae", "models/FlipMenu/Cut.bdae" and
"models/Microphone/Microphone.bdae" (child "MicSign"), the tablet "models/Tablet/Tablet.bdae"
(its case "Body" from (0, 0, 0) to (0.46, 0.03, 0.32) and the textured screen "Screen" just in
front of its -y face, 0.0225 in from the x edges and 0.01 from the z edges), and the controller models
"Models/Controllers/*.bdae" that the tool list names per headset family and hand, built from
boxes and cylinders with the nodes the tool scenes animate or show: "body", "body_highlight",
"trigger", "thumbstick" and "indicator", and on the touchpad controller also "trackpad" and
"track_pip_group1" (there "thumbstick" is the thumb's nub on the pad).
"""
import math
import os
import struct
import sys

CHANNELS = ("ambient", "diffuse", "emission", "indexOfRefraction", "reflective", "reflectivity",
            "shininess", "specular", "transparency", "transparent")


def string(text):
    data = text if isinstance(text, bytes) else text.encode()
    return struct.pack("<i", len(data)) + data


def channel(kind=1, color=(0.0, 0.0, 0.0, 0.0), value=0.0, texture=""):
    return struct.pack("<4ff", *color, value) + string(texture) + struct.pack("<i", kind)


def effect(effect_id, channels=None, effect_type=0):
    """`channels` maps channel names to channel() records; the others are plain colours."""
    channels = channels or {}
    return string(effect_id) + b"".join(channels.get(name, channel()) for name in CHANNELS) + \
        struct.pack("<i", effect_type)


def geometry_block(vertices, indices, stride, offsets=None, vertex_count=None, index_count=None):
    """`vertices` are the interleaved bytes; `offsets` maps position, alpha, color, normal, uv,
    uv2 to byte offsets. The counts may be given to write a block that lies about them."""
    offsets = offsets or {"position": 0}
    if vertex_count is None:
        vertex_count = len(vertices) // stride if stride else 0
    if index_count is None:
        index_count = len(indices)
    head = struct.pack("<9i", *(offsets.get(name, -1) for name in
                                ("position", "alpha", "color", "normal", "uv", "uv2")),
                       vertex_count, index_count, stride)
    width = "H" if index_count <= 65535 else "I"
    return head + struct.pack("<%d%s" % (len(indices), width), *indices) + vertices


def model(xml, geometries=(), materials=(), effects=(), strings=()):
    """geometries: (id, [(block, symbol)]); materials: (material id, effect id); effects:
    effect() records; strings: (key, value)."""
    out = struct.pack("<i", len(strings)) + b"".join(string(k) + string(v) for k, v in strings)
    out += struct.pack("<i", len(effects)) + b"".join(effects)
    out += struct.pack("<i", len(materials)) + b"".join(string(m) + string(e) for m, e in materials)
    out += struct.pack("<i", len(geometries))
    for geometry_id, parts in geometries:
        out += string(geometry_id) + struct.pack("<i", len(parts))
        out += b"".join(block + string(symbol) for block, symbol in parts)
    return out + string(xml)


def scene_xml(nodes, scene_id="Scene", instance=True):
    """`nodes` is the XML text of the visual scene's nodes."""
    head = '<scene><instance_visual_scene url="#%s"/></scene>' % scene_id if instance else ""
    return ('<COLLADA>%s<library_visual_scenes><visual_scene id="%s">%s</visual_scene>'
            '</library_visual_scenes></COLLADA>' % (head, scene_id, nodes))


def sphere_vertices(rings=12, segments=24):
    """A unit sphere: position (3 floats) and normal (3 signed bytes, one pad byte): 16 bytes
    a vertex; triangles wound counter-clockwise seen from outside."""
    vertices = b""
    for r in range(rings + 1):
        theta = math.pi * r / rings
        for s in range(segments + 1):
            phi = 2.0 * math.pi * s / segments
            x, y, z = math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi), math.cos(theta)
            vertices += struct.pack("<3f3bx", x, y, z, *(int(round(c * 127)) for c in (x, y, z)))
    indices = []
    for r in range(rings):
        for s in range(segments):
            a = r * (segments + 1) + s
            b = a + segments + 1
            indices += [a, b, a + 1, a + 1, b, b + 1]
    return vertices, indices


def sphere_model():
    vertices, indices = sphere_vertices()
    block = geometry_block(vertices, indices, 16, {"position": 0, "normal": 12})
    white = channel(1, (1.0, 1.0, 1.0, 1.0), 1.0)
    return model(scene_xml('<node name="Sphere"><instance_geometry url="#SphereGeometry">'
                           '<bind_material><technique_common><instance_material symbol="mat" '
                           'target="#SphereMaterial"/></technique_common></bind_material>'
                           '</instance_geometry><scale>0.05 0.05 0.05</scale></node>'),
                 geometries=[("SphereGeometry", [(block, "mat")])],
                 materials=[("SphereMaterial", "SphereEffect")],
                 effects=[effect("SphereEffect", {"diffuse": white})])


def box_vertices(low, high):
    """An axis-aligned box from corner `low` to corner `high`, in the sphere's vertex layout:
    four vertices a face so that each face has its own normal."""
    vertices, indices = b"", []
    for axis in range(3):
        for sign in (-1, 1):
            u, v = (axis + 1) % 3, (axis + 2) % 3
            normal = [0, 0, 0]
            normal[axis] = sign * 127
            base = len(vertices) // 16
            for a, b in ((0, 0), (1, 0), (1, 1), (0, 1)):
                corner = [0.0, 0.0, 0.0]
                corner[axis] = high[axis] if sign > 0 else low[axis]
                corner[u] = high[u] if a else low[u]
                corner[v] = high[v] if b else low[v]
                vertices += struct.pack("<3f3bx", *corner, *normal)
            quad = [base, base + 1, base + 2, base, base + 2, base + 3]
            indices += quad if sign > 0 else [quad[0], quad[2], quad[1], quad[3], quad[5], quad[4]]
    return vertices, indices


def cylinder_vertices(radius, low_y, high_y, segments=16):
    """A cylinder about the y axis from `low_y` to `high_y`: side and both caps."""
    vertices, indices = b"", []
    for s in range(segments + 1):
        phi = 2.0 * math.pi * s / segments
        x, z = math.cos(phi), math.sin(phi)
        normal = (int(round(x * 127)), 0, int(round(z * 127)))
        vertices += struct.pack("<3f3bx", radius * x, low_y, radius * z, *normal)
        vertices += struct.pack("<3f3bx", radius * x, high_y, radius * z, *normal)
    for s in range(segments):
        a = 2 * s
        indices += [a, a + 1, a + 2, a + 2, a + 1, a + 3]
    for y, sign in ((low_y, -1), (high_y, 1)):
        centre = len(vertices) // 16
        vertices += struct.pack("<3f3bx", 0.0, y, 0.0, 0, sign * 127, 0)
        for s in range(segments + 1):
            phi = 2.0 * math.pi * s / segments
            vertices += struct.pack("<3f3bx", radius * math.cos(phi), y, radius * math.sin(phi),
                                    0, sign * 127, 0)
        for s in range(segments):
            a, b = centre + 1 + s, centre + 2 + s
            indices += [centre, b, a] if sign > 0 else [centre, a, b]
    return vertices, indices


# Controller shapes: (node, shape, size, where the node stands, effect). A box's size is its
# two corners about the node's origin, a cylinder's its radius and its lowest and highest y.
# Models point along -z (the tool tip is ahead of the controller), y up; a moving part's origin
# is its pivot: the trigger turns about its top edge, the thumbstick moves in its plane.
CONTROLLER_EFFECTS = {"ControllerBody": (0.18, 0.18, 0.2, 1.0),
                      "ControllerPart": (0.55, 0.55, 0.6, 1.0),
                      "ControllerIndicator": (0.0, 0.59, 0.78, 1.0)}


def controller_parts(family, right):
    side = -1.0 if right else 1.0  # the thumb's controls sit towards the other hand
    parts = [
        ("body", "box", ((-0.02, -0.015, -0.06), (0.02, 0.015, 0.06)), (0, 0, 0), "ControllerBody"),
        ("body_highlight", "box", ((-0.022, -0.017, -0.062), (0.022, 0.017, 0.062)), (0, 0, 0),
         "ControllerBody"),
        ("trigger", "box", ((-0.006, -0.02, -0.006), (0.006, 0.0, 0.006)), (0, -0.015, -0.04),
         "ControllerPart"),
        ("indicator", "box", ((-0.004, 0.0, -0.004), (0.004, 0.012, 0.004)), (0, 0.015, -0.055),
         "ControllerIndicator"),
    ]
    if family == "vive":
        parts += [("trackpad", "cylinder", (0.016, 0.0, 0.002), (0, 0.015, -0.025), "ControllerPart"),
                  ("thumbstick", "cylinder", (0.004, 0.002, 0.003), (0, 0.015, -0.025),
                   "ControllerPart"),
                  ("track_pip_group1", "box", ((-0.002, 0.002, -0.002), (0.002, 0.004, 0.002)),
                   (0, 0.015, -0.025), "ControllerIndicator"),
                  ("menu_button", "box", ((-0.004, 0.0, -0.003), (0.004, 0.002, 0.003)),
                   (0, 0.015, 0.0), "ControllerPart")]
    else:
        parts += [("thumbstick", "cylinder", (0.007, 0.0, 0.012), (side * 0.008, 0.015, -0.03),
                   "ControllerPart"),
                  ("menu_button", "box", ((-0.003, 0.0, -0.003), (0.003, 0.002, 0.003)),
                   (-side * 0.01, 0.015, -0.015), "ControllerPart")]
        # The tracking ring: a flat cylinder over the front, wider on the families that have one.
        ring = {"oculus": 0.035, "windows": 0.045, "reverb": 0.04}[family]
        parts.append(("tracking_ring", "cylinder", (ring, -0.004, 0.004), (0, 0.03, -0.05),
                      "ControllerBody"))
    return parts


def controller_model(family, right):
    geometries, nodes = [], ""
    for name, shape, size, (x, y, z), effect_id in controller_parts(family, right):
        vertices, indices = box_vertices(*size) if shape == "box" else cylinder_vertices(*size)
        block = geometry_block(vertices, indices, 16, {"position": 0, "normal": 12})
        geometries.append((name + "Geometry", [(block, "mat")]))
        nodes += ('<node name="%s"><instance_geometry url="#%sGeometry"><bind_material>'
                  '<technique_common><instance_material symbol="mat" target="#%sMaterial"/>'
                  '</technique_common></bind_material></instance_geometry>'
                  '<translate>%g %g %g</translate></node>' % (name, name, effect_id, x, y, z))
    effects = [effect(effect_id, {"diffuse": channel(1, colour, 1.0)})
               for effect_id, colour in CONTROLLER_EFFECTS.items()]
    materials = [(effect_id + "Material", effect_id) for effect_id in CONTROLLER_EFFECTS]
    return model(scene_xml('<node name="controller">%s</node>' % nodes), geometries=geometries,
                 materials=materials, effects=effects)


def face_vertices(low, high, z):
    """A flat quad facing +z from corner `low` to `high` (x, y) with texture coordinates:
    position (3 floats), normal (3 signed bytes, one pad byte) and uv (2 floats): 24 bytes."""
    vertices = b""
    for u, v in ((0, 0), (1, 0), (1, 1), (0, 1)):
        x = high[0] if u else low[0]
        y = high[1] if v else low[1]
        vertices += struct.pack("<3f3bx2f", x, y, z, 0, 0, 127, float(u), float(1 - v))
    return vertices, [0, 1, 2, 0, 2, 3]


def wristwatch_model():
    geometries, nodes, effects, materials = [], "", [], []

    def node(name, block, effect_id, translate=(0.0, 0.0, 0.0)):
        geometries.append((name + "Geometry", [(block, "mat")]))
        materials.append((effect_id + "Material", effect_id))
        return ('<node name="%s"><instance_geometry url="#%sGeometry"><bind_material>'
                '<technique_common><instance_material symbol="mat" target="#%sMaterial"/>'
                '</technique_common></bind_material></instance_geometry>'
                '<translate>%g %g %g</translate></node>' % (name, name, effect_id, *translate))
    for name, low, high in (("WatchBody", (-0.022, -0.014, -0.004), (0.022, 0.014, 0.004)),
                            ("WatchBody2", (-0.02, -0.012, 0.004), (0.02, 0.012, 0.005))):
        vertices, indices = box_vertices(low, high)
        effects.append(effect(name + "Effect", {"diffuse": channel(1, (0.3, 0.3, 0.3, 1.0), 1.0)}))
        nodes += node(name, geometry_block(vertices, indices, 16, {"position": 0, "normal": 12}),
                      name + "Effect")
    for k in range(4):
        name = "segDisplay_%d" % k
        x = -0.0165 + 0.011 * k
        vertices, indices = face_vertices((-0.0045, -0.009), (0.0045, 0.009), 0.0052)
        block = geometry_block(vertices, indices, 24, {"position": 0, "normal": 12, "uv": 16})
        effects.append(effect(name + "Effect",
                              {"diffuse": channel(2, (1.0, 1.0, 1.0, 1.0), 1.0, "7_segment_8.png")}))
        nodes += node(name, block, name + "Effect", (x, 0.0, 0.0))
    return model(scene_xml('<node name="Wristwatch">%s</node>' % nodes), geometries=geometries,
                 materials=materials, effects=effects)


def boxes_model(root, parts, colour):
    """A model of boxes, one child node each: `parts` are (node, low corner, high corner)."""
    geometries, nodes = [], ""
    for name, low, high in parts:
        vertices, indices = box_vertices(low, high)
        block = geometry_block(vertices, indices, 16, {"position": 0, "normal": 12})
        geometries.append((name + "Geometry", [(block, "mat")]))
        nodes += ('<node name="%s"><instance_geometry url="#%sGeometry"><bind_material>'
                  '<technique_common><instance_material symbol="mat" target="#%sMaterial"/>'
                  '</technique_common></bind_material></instance_geometry></node>'
                  % (name, name, root))
    return model(scene_xml('<node name="%s">%s</node>' % (root, nodes)), geometries=geometries,
                 materials=[(root + "Material", root + "Effect")],
                 effects=[effect(root + "Effect", {"diffuse": channel(1, colour, 1.0)})])


def tablet_model():
    """The tablet: a dark case and a screen quad facing -y whose texture the engine replaces
    with its page (u along x, v along z, v = 0 at the bottom)."""
    vertices, indices = box_vertices((0.0, 0.0, 0.0), (0.46, 0.03, 0.32))
    body = geometry_block(vertices, indices, 16, {"position": 0, "normal": 12})
    screen = b""
    for u, v in ((0, 0), (1, 0), (1, 1), (0, 1)):
        screen += struct.pack("<3f3bx2f", 0.0225 + 0.415 * u, -0.001, 0.01 + 0.30 * v,
                              0, -127, 0, float(u), float(v))
    screen_block = geometry_block(screen, [0, 2, 1, 0, 3, 2], 24,
                                  {"position": 0, "normal": 12, "uv": 16})
    nodes = ""
    for name in ("Body", "Screen"):
        nodes += ('<node name="%s"><instance_geometry url="#%sGeometry"><bind_material>'
                  '<technique_common><instance_material symbol="mat" target="#%sMaterial"/>'
                  '</technique_common></bind_material></instance_geometry></node>'
                  % (name, name, name))
    return model(scene_xml('<node name="Tablet">%s</node>' % nodes),
                 geometries=[("BodyGeometry", [(body, "mat")]),
                             ("ScreenGeometry", [(screen_block, "mat")])],
                 materials=[("BodyMaterial", "BodyEffect"), ("ScreenMaterial", "ScreenEffect")],
                 effects=[effect("BodyEffect", {"diffuse": channel(1, (0.15, 0.15, 0.15, 1.0), 1.0)}),
                          effect("ScreenEffect",
                                 {"diffuse": channel(2, (1.0, 1.0, 1.0, 1.0), 1.0, "blank.png")})])


WHITE = (0.9, 0.9, 0.9, 1.0)
FLIP_MENU_MODELS = (
    (("models", "FlipMenu", "Hand.bdae"), "Hand",
     (("Open", (-0.012, -0.015, -0.003), (0.012, 0.02, 0.003)),
      ("Closed", (-0.012, -0.012, -0.008), (0.012, 0.006, 0.008)))),
    (("models", "FlipMenu", "Podium.bdae"), "Podium",
     (("Stand", (-0.004, -0.015, -0.004), (0.004, 0.01, 0.004)),
      ("Desk", (-0.012, 0.01, -0.008), (0.012, 0.014, 0.008)))),
    (("models", "FlipMenu", "Cut.bdae"), "Cut",
     (("Blade", (-0.015, -0.001, -0.012), (0.015, 0.001, 0.012)),)),
    (("models", "Microphone", "Microphone.bdae"), "Microphone",
     (("Capsule", (-0.005, -0.002, -0.005), (0.005, 0.015, 0.005)),
      ("Handle", (-0.002, -0.015, -0.002), (0.002, -0.002, 0.002)),
      ("MicSign", (-0.014, -0.001, -0.001), (0.014, 0.001, 0.001)))),
)


# The files the tool list names, by headset family and hand (None: one model for both hands).
CONTROLLER_FILES = (("vive", None, "vive_controller.bdae"),
                    ("oculus", False, "oculus_controller_left.bdae"),
                    ("oculus", True, "oculus_controller_right.bdae"),
                    ("windows", False, "windows_controller_left.bdae"),
                    ("windows", True, "windows_controller_right.bdae"),
                    ("reverb", False, "reverb_controller_left.bdae"),
                    ("reverb", True, "reverb_controller_right.bdae"))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def main():
    out = sys.argv[1]
    write(os.path.join(out, "models", "FlipMenu", "Sphere.bdae"), sphere_model())
    write(os.path.join(out, "models", "Wristwatch", "Wristwatch.bdae"), wristwatch_model())
    write(os.path.join(out, "models", "Tablet", "Tablet.bdae"), tablet_model())
    for path, root, parts in FLIP_MENU_MODELS:
        write(os.path.join(out, *path), boxes_model(root, parts, WHITE))
    for family, right, name in CONTROLLER_FILES:
        write(os.path.join(out, "Models", "Controllers", name),
              controller_model(family, bool(right)))


if __name__ == "__main__":
    main()
