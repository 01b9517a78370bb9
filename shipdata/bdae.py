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
"models/Microphone/Microphone.bdae" (child "MicSign"), the podium's desk, button and play
button "models/Podium/HalfSquareTorus.bdae", "models/Podium/Button.bdae" (nodes "Sphere",
"Cylinder" and "Cylinder.001") and "models/PlayPauseButton/PlayButton.bdae", the drone camera's
"models/DroneCamera/CameraModel.bdae" (a body and a lens towards +z), the tablet
"models/Tablet/Tablet.bdae" (its case "Body" from (0, 0, 0) to (0.46, 0.03, 0.32) and the
textured screen "Screen" just in front of its -y face, 0.0225 in from the x edges and 0.01 from
the z edges), and the controller models
"Models/Controllers/*.bdae" that the tool list names per headset family and hand, built from
boxes and cylinders with the nodes the tool scenes animate or show: "body", "body_highlight",
"trigger", "thumbstick" and "indicator", and on the touchpad controller also "trackpad" and
"track_pip_group1" (there "thumbstick" is the thumb's nub on the pad), and the meeting room:
"models/room/room_0_windows.bdae", "models/ConferenceTable/ConferenceTable.bdae",
"models/RoundTable/RoundTable.bdae" and "models/OfficeChair/OfficeChair.bdae" (see
ROOM_NODES for the room's node names).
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


def box_vertices(low, high, tile=None):
    """An axis-aligned box from corner `low` to corner `high`, in the sphere's vertex layout:
    four vertices a face so that each face has its own normal. With `tile` (metres) the
    vertices also carry texture coordinates in the face layout (24 bytes a vertex): the
    face's position in its plane over `tile`, so that a texture repeats every `tile` metres
    whatever the box's size."""
    vertices, indices = b"", []
    size = 16 if tile is None else 24
    for axis in range(3):
        for sign in (-1, 1):
            u, v = (axis + 1) % 3, (axis + 2) % 3
            normal = [0, 0, 0]
            normal[axis] = sign * 127
            base = len(vertices) // size
            for a, b in ((0, 0), (1, 0), (1, 1), (0, 1)):
                corner = [0.0, 0.0, 0.0]
                corner[axis] = high[axis] if sign > 0 else low[axis]
                corner[u] = high[u] if a else low[u]
                corner[v] = high[v] if b else low[v]
                vertices += struct.pack("<3f3bx", *corner, *normal)
                if tile is not None:
                    # On an upright face the texture's rows run down the height (z up).
                    s, t = (corner[0], corner[1]) if axis == 2 else (corner[1 - axis], -corner[2])
                    vertices += struct.pack("<2f", s / tile, t / tile)
            quad = [base, base + 1, base + 2, base, base + 2, base + 3]
            indices += quad if sign > 0 else [quad[0], quad[2], quad[1], quad[3], quad[5], quad[4]]
    return vertices, indices


def cylinder_vertices(radius, low_y, high_y, segments=16, tile=None):
    """A cylinder about the y axis from `low_y` to `high_y`: side and both caps. With `tile`
    (metres) the vertices carry texture coordinates as box_vertices' do: around and along the
    side, across the caps."""
    vertices, indices = b"", []
    size = 16 if tile is None else 24

    def vertex(x, y, z, normal, s, t):
        data = struct.pack("<3f3bx", x, y, z, *normal)
        return data if tile is None else data + struct.pack("<2f", s / tile, t / tile)
    for k in range(segments + 1):
        phi = 2.0 * math.pi * k / segments
        x, z = math.cos(phi), math.sin(phi)
        normal = (int(round(x * 127)), 0, int(round(z * 127)))
        vertices += vertex(radius * x, low_y, radius * z, normal, radius * phi, -low_y)
        vertices += vertex(radius * x, high_y, radius * z, normal, radius * phi, -high_y)
    for k in range(segments):
        a = 2 * k
        indices += [a, a + 1, a + 2, a + 2, a + 1, a + 3]
    for y, sign in ((low_y, -1), (high_y, 1)):
        centre = len(vertices) // size
        vertices += vertex(0.0, y, 0.0, (0, sign * 127, 0), 0.0, 0.0)
        for k in range(segments + 1):
            phi = 2.0 * math.pi * k / segments
            x, z = radius * math.cos(phi), radius * math.sin(phi)
            vertices += vertex(x, y, z, (0, sign * 127, 0), x, z)
        for k in range(segments):
            a, b = centre + 1 + k, centre + 2 + k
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
    # Wound counter-clockwise as seen from -y, the side its normal faces.
    screen_block = geometry_block(screen, [0, 1, 2, 0, 2, 3], 24,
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
    (("models", "DroneCamera", "CameraModel.bdae"), "DroneCamera",
     (("Body", (-0.03, -0.02, -0.04), (0.03, 0.02, 0.02)),
      ("Lens", (-0.012, -0.012, 0.02), (0.012, 0.012, 0.04)))),
    (("models", "Microphone", "Microphone.bdae"), "Microphone",
     (("Capsule", (-0.005, -0.002, -0.005), (0.005, 0.015, 0.005)),
      ("Handle", (-0.002, -0.015, -0.002), (0.002, -0.002, 0.002)),
      ("MicSign", (-0.014, -0.001, -0.001), (0.014, 0.001, 0.001)))),
)

# The podium's desk (a half ring of boxes around the presenter), its button (a cap "Sphere"
# on the stem "Cylinder" and the base "Cylinder.001", drawn instanced) and the play button
# the paused narration shows on the hand.
PODIUM_MODELS = (
    (("models", "Podium", "HalfSquareTorus.bdae"), "HalfSquareTorus",
     tuple(("Segment%d" % i,
            (0.6 * math.cos(math.radians(a)) - 0.06, 0.6 * math.sin(math.radians(a)) - 0.66, -0.02),
            (0.6 * math.cos(math.radians(a)) + 0.06, 0.6 * math.sin(math.radians(a)) - 0.54, 0.0))
           for i, a in enumerate(range(40, 150, 20)))),
    (("models", "Podium", "Button.bdae"), "Button",
     (("Sphere", (-0.012, -0.012, 0.01), (0.012, 0.012, 0.02)),
      ("Cylinder", (-0.006, -0.006, 0.0), (0.006, 0.006, 0.01)),
      ("Cylinder.001", (-0.016, -0.016, -0.004), (0.016, 0.016, 0.0)))),
    (("models", "PlayPauseButton", "PlayButton.bdae"), "PlayButton",
     (("Play", (-0.015, -0.004, -0.015), (0.015, 0.004, 0.015)),)),
)


def quad_vertices(origin, u, v):
    """A textured quad from corner `origin` spanning the vectors `u` and `v`, facing u x v, in
    the face layout of face_vertices (24 bytes a vertex)."""
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    length = math.sqrt(sum(c * c for c in n)) or 1.0
    normal = tuple(int(round(127 * c / length)) for c in n)
    vertices = b""
    for a, b in ((0, 0), (1, 0), (1, 1), (0, 1)):
        corner = tuple(origin[i] + a * u[i] + b * v[i] for i in range(3))
        vertices += struct.pack("<3f3bx2f", *corner, *normal, float(a), float(1 - b))
    return vertices, [0, 1, 2, 0, 2, 3]


def parts_model(nodes, effects):
    """A model from a tree of node specs: (name, shape, effect id, translate, rotate, children).
    A shape is ("box", low, high), ("cylinder", radius, low y, high y), ("quad", origin, u, v)
    or None for a node without geometry; rotate is (axis x, y, z, degrees), ("matrix", 16
    numbers row by row) in place of translate and rotate, or None. `effects`
    maps effect ids to a colour or, for a textured effect, to ("texture", file name) or
    ("texture", file name, metres): a box or cylinder of that effect carries texture
    coordinates that repeat the texture every so many metres."""
    geometries = []

    def node_xml(spec):
        name, shape, effect_id, translate, rotate, children = spec
        xml = '<node name="%s">' % name
        if shape:
            look = effects.get(effect_id)
            tile = look[2] if isinstance(look, tuple) and look[0] == "texture" and \
                len(look) > 2 else None
            if shape[0] == "box" and tile:
                vertices, indices = box_vertices(shape[1], shape[2], tile)
                block = geometry_block(vertices, indices, 24,
                                       {"position": 0, "normal": 12, "uv": 16})
            elif shape[0] == "box":
                vertices, indices = box_vertices(shape[1], shape[2])
                block = geometry_block(vertices, indices, 16, {"position": 0, "normal": 12})
            elif shape[0] == "cylinder" and tile:
                vertices, indices = cylinder_vertices(*shape[1:], tile=tile)
                block = geometry_block(vertices, indices, 24,
                                       {"position": 0, "normal": 12, "uv": 16})
            elif shape[0] == "cylinder":
                vertices, indices = cylinder_vertices(*shape[1:])
                block = geometry_block(vertices, indices, 16, {"position": 0, "normal": 12})
            else:
                vertices, indices = quad_vertices(*shape[1:])
                block = geometry_block(vertices, indices, 24,
                                       {"position": 0, "normal": 12, "uv": 16})
            geometries.append((name + "Geometry", [(block, "mat")]))
            xml += ('<instance_geometry url="#%sGeometry"><bind_material><technique_common>'
                    '<instance_material symbol="mat" target="#%sMaterial"/></technique_common>'
                    '</bind_material></instance_geometry>' % (name, effect_id))
        if rotate and rotate[0] == "matrix":
            xml += '<matrix>%s</matrix>' % " ".join("%.6g" % v for v in rotate[1])
        else:
            if translate:
                xml += '<translate>%g %g %g</translate>' % tuple(translate)
            if rotate:
                xml += '<rotate>%g %g %g %g</rotate>' % tuple(rotate)
        return xml + "".join(node_xml(child) for child in children) + "</node>"

    xml = "".join(node_xml(spec) for spec in nodes)
    effect_records, materials = [], []
    for effect_id, look in effects.items():
        if isinstance(look, tuple) and look[0] == "texture":
            channels = {"diffuse": channel(2, (1.0, 1.0, 1.0, 1.0), 1.0, look[1])}
        else:
            channels = {"diffuse": channel(1, look, 1.0)}
        effect_records.append(effect(effect_id, channels))
        materials.append((effect_id + "Material", effect_id))
    return model(scene_xml(xml), geometries=geometries, materials=materials,
                 effects=effect_records)


def leaf(name, shape, effect_id, translate=None, rotate=None):
    return (name, shape, effect_id, translate, rotate, [])


# The meeting room, z up, in metres: a 10 x 8 m room 3 m high around the table at the origin.
# The room looks these nodes up by name: the closed walls "wall_px001" (the +x wall, with the
# two long walls as its children) and the same walls with windows "wall_px002", the three TV
# screens "TV", "TV001" and "TV002" (each inside its housing "Box001" to "Box003"), the floor
# "Plane014" and the carpet "Plane007" (kept with the TVs when the room is hidden), the ceiling
# lights "Object004" and "Object006" to "Object011" (fully lit), the walking area's corners
# "WalkingDummyMin" and "WalkingDummyMax", and the camera track's poses "Camera_000" to
# "Camera_008".
# The room's surfaces are textured (generate.py writes the textures): the material kinds take a
# model's colours from its textures only, so a plain colour would show as white.
ROOM_EFFECTS = {"RoomWall": ("texture", "roomWall.png", 2.0),
                "RoomFloor": ("texture", "roomFloor.png", 2.0),
                "RoomCarpet": ("texture", "roomCarpet.png", 1.0),
                "RoomCeiling": ("texture", "roomCeiling.png", 1.2),
                "RoomFrame": ("texture", "roomFrame.png", 1.0),
                "RoomLight": ("texture", "roomLight.png", 0.6),
                "RoomScreen": ("texture", "blank.png")}


def tv(housing, screen, centre, inward):
    """A TV of 2.4 x 1.58 m (the 640 x 420 picture's aspect) on a wall, facing `inward`."""
    cx, cy, cz = centre
    w, h, depth = 1.2, 0.79, 0.06
    if inward[0]:  # on an x wall
        s = inward[0]
        low, high = (cx - depth * (s < 0), cy - w - 0.04, cz - h - 0.04), \
                    (cx + depth * (s > 0), cy + w + 0.04, cz + h + 0.04)
        face = cx + s * (depth + 0.005)
        origin, u = (face, cy + s * w, cz - h), (0.0, -s * 2 * w, 0.0)
    else:
        s = inward[1]
        low, high = (cx - w - 0.04, cy - depth * (s < 0), cz - h - 0.04), \
                    (cx + w + 0.04, cy + depth * (s > 0), cz + h + 0.04)
        face = cy + s * (depth + 0.005)
        origin, u = (cx - s * w, face, cz - h), (s * 2 * w, 0.0, 0.0)
    return (housing, ("box", low, high), "RoomFrame", None, None,
            [leaf(screen, ("quad", origin, u, (0.0, 0.0, 2 * h)), "RoomScreen")])


def camera_pose(eye, target):
    """The world matrix (row by row) of a camera at `eye` looking at `target`, z up: its x axis
    to the right, y up and z backwards, as a camera's view is the inverse of it."""
    def normalised(v):
        length = math.sqrt(sum(c * c for c in v))
        return tuple(c / length for c in v)

    def cross(a, b):
        return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
    forward = normalised(tuple(t - e for t, e in zip(target, eye)))
    right = normalised(cross(forward, (0.0, 0.0, 1.0)))
    up = cross(right, forward)
    back = tuple(-c for c in forward)
    rows = [(right[i], up[i], back[i], eye[i]) for i in range(3)] + [(0.0, 0.0, 0.0, 1.0)]
    return tuple(v for row in rows for v in row)


# The camera track's nine key frames "Camera_000" to "Camera_008": four shots around the
# table (the track cuts between them), each looking at the volume's place above the table.
CAMERA_EYES = ((4.0, -3.0, 1.7), (2.0, -3.2, 1.6), (0.0, -3.4, 1.5), (-4.0, 3.0, 2.2),
               (-3.0, 1.5, 1.8), (3.5, 2.5, 1.5), (-3.5, 2.5, 1.5), (0.0, -2.5, 2.5),
               (0.0, -1.6, 1.6))

# The windows: a band from the sill to the lintel. The +x wall is glazed across nearly its whole
# width in four panes, so that the sky shows around a volume in front of it; the long walls
# have two windows each, either side of their TV, so that the sky is in view whichever way a
# person looks but at the main TV.
WINDOW_LOW, WINDOW_HIGH = 0.35, 2.75
ROOM_WINDOWS = {"px": ((-3.7, 3.7, 4),), "ny": ((-4.6, -1.6, 2), (1.6, 4.6, 2)),
                "py": ((-4.6, -1.6, 2), (1.6, 4.6, 2))}


def wall_box(side, a0, a1, z0, z1, inward=0.0):
    """A box of the wall on `side` ("px", "ny" or "py") from a0 to a1 along it and from z0 to
    z1 in height, 5 cm thick behind the room's face, `inward` metres into the room."""
    if side == "px":
        return ("box", (5.0 - inward, a0, z0), (5.05, a1, z1))
    if side == "ny":
        return ("box", (a0, -4.05, z0), (a1, -4.0 + inward, z1))
    return ("box", (a0, 4.0 - inward, z0), (a1, 4.05, z1))


def windowed_wall(side, prefix):
    """The parts of the wall on `side` around its windows, named after `prefix`: the wall
    below ("_low") and above ("_high") the band, the piers between the windows ("_pier1"...),
    the mullions that part the panes ("_mullion1"...) and a sill under each window
    ("_sill1"...)."""
    half = 4.0 if side == "px" else 5.0
    windows = ROOM_WINDOWS[side]
    parts = [leaf(prefix + "_low", wall_box(side, -half, half, 0.0, WINDOW_LOW), "RoomWall"),
             leaf(prefix + "_high", wall_box(side, -half, half, WINDOW_HIGH, 3.0), "RoomWall")]
    edges = [-half] + [edge for a0, a1, _ in windows for edge in (a0, a1)] + [half]
    for n, (a0, a1) in enumerate(zip(edges[0::2], edges[1::2]), 1):
        parts.append(leaf("%s_pier%d" % (prefix, n),
                          wall_box(side, a0, a1, WINDOW_LOW, WINDOW_HIGH), "RoomWall"))
    mullions = [a0 + (a1 - a0) * k / panes for a0, a1, panes in windows for k in range(1, panes)]
    for n, a in enumerate(mullions, 1):
        parts.append(leaf("%s_mullion%d" % (prefix, n),
                          wall_box(side, a - 0.05, a + 0.05, WINDOW_LOW, WINDOW_HIGH, 0.02),
                          "RoomFrame"))
    for n, (a0, a1, _) in enumerate(windows, 1):
        parts.append(leaf("%s_sill%d" % (prefix, n),
                          wall_box(side, a0, a1, WINDOW_LOW - 0.04, WINDOW_LOW, 0.15), "RoomFrame"))
    return parts


ROOM_NODES = [
    leaf("Plane014", ("box", (-5.0, -4.0, -0.05), (5.0, 4.0, 0.0)), "RoomFloor"),
    leaf("Plane007", ("box", (-3.5, -2.5, 0.0), (3.5, 2.5, 0.005)), "RoomCarpet"),
    leaf("Ceiling", ("box", (-5.0, -4.0, 3.0), (5.0, 4.0, 3.05)), "RoomCeiling"),
    leaf("wall_nx", ("box", (-5.05, -4.0, 0.0), (-5.0, 4.0, 3.0)), "RoomWall"),
    # The closed walls (for the skies the room does not show) and the walls with windows:
    # the room shows one of the two.
    ("wall_px001", wall_box("px", -4.0, 4.0, 0.0, 3.0), "RoomWall", None, None,
     [leaf("wall_px001_" + side, wall_box(side, -5.0, 5.0, 0.0, 3.0), "RoomWall")
      for side in ("ny", "py")]),
    ("wall_px002", None, None, None, None, windowed_wall("px", "wall_px002") +
     windowed_wall("ny", "wall_px002_ny") + windowed_wall("py", "wall_px002_py")),
    tv("Box001", "TV", (-5.0, 0.0, 1.7), (1, 0)),
    tv("Box002", "TV001", (0.0, -4.0, 1.7), (0, 1)),
    tv("Box003", "TV002", (0.0, 4.0, 1.7), (0, -1)),
] + [leaf(name, ("box", (x - 0.3, y - 0.3, 2.97), (x + 0.3, y + 0.3, 3.0)), "RoomLight")
     for name, x, y in (("Object004", -3.0, -2.0), ("Object006", 0.0, -2.0),
                        ("Object007", 3.0, -2.0), ("Object008", -3.0, 2.0),
                        ("Object009", 0.0, 2.0), ("Object010", 3.0, 2.0),
                        ("Object011", 0.0, 0.0))] + [
    ("WalkingDummyMin", None, None, (-4.5, -3.5, 0.0), None, []),
    ("WalkingDummyMax", None, None, (4.5, 3.5, 0.0), None, []),
] + [("Camera_%03d" % i, None, None, None, ("matrix", camera_pose(eye, (0.0, 0.0, 1.2))), [])
     for i, eye in enumerate(CAMERA_EYES)]

# Textured as the room is (generate.py writes the textures).
FURNITURE_EFFECTS = {"Wood": ("texture", "roomWood.png", 1.0),
                     "Metal": ("texture", "roomMetal.png", 1.0),
                     "Fabric": ("texture", "roomFabric.png", 0.5)}


def table_leg(name, x, y):
    return leaf(name, ("box", (x - 0.04, y - 0.04, 0.0), (x + 0.04, y + 0.04, 0.72)), "Metal")


# Chairs stand at x = -2, -1, ... on both long sides (y = -1 and +1); the table spans them.
CONFERENCE_TABLE_NODES = [("ConferenceTable", None, None, None, None, [
    leaf("TableTop", ("box", (-3.1, -0.6, 0.72), (3.1, 0.6, 0.76)), "Wood")] + [
    table_leg("Leg%d" % i, x, y) for i, (x, y) in
    enumerate(((-2.9, -0.45), (2.9, -0.45), (-2.9, 0.45), (2.9, 0.45)))])]

ROUND_TABLE_NODES = [("RoundTable", None, None, None, None, [
    leaf("TableTop", ("cylinder", 0.75, -0.02, 0.02), "Wood", (0.0, 0.0, 0.74), (1, 0, 0, 90)),
    leaf("Stem", ("cylinder", 0.06, 0.0, 0.72), "Metal", None, (1, 0, 0, 90)),
    leaf("Foot", ("cylinder", 0.35, 0.0, 0.03), "Metal", None, (1, 0, 0, 90))])]

# The chair faces -x (its back is on +x): the layouts turn it towards the table.
OFFICE_CHAIR_NODES = [("OfficeChair", None, None, None, None, [
    leaf("Seat", ("box", (-0.24, -0.24, 0.42), (0.24, 0.24, 0.5)), "Fabric"),
    leaf("Back", ("box", (0.2, -0.22, 0.5), (0.26, 0.22, 1.0)), "Fabric"),
    leaf("Stem", ("cylinder", 0.03, 0.08, 0.42), "Metal", None, (1, 0, 0, 90)),
    leaf("Base", ("cylinder", 0.28, 0.04, 0.08), "Metal", None, (1, 0, 0, 90))])]

MEETING_ROOM_MODELS = (
    (("models", "room", "room_0_windows.bdae"), ROOM_NODES, ROOM_EFFECTS),
    (("models", "ConferenceTable", "ConferenceTable.bdae"), CONFERENCE_TABLE_NODES,
     FURNITURE_EFFECTS),
    (("models", "RoundTable", "RoundTable.bdae"), ROUND_TABLE_NODES, FURNITURE_EFFECTS),
    (("models", "OfficeChair", "OfficeChair.bdae"), OFFICE_CHAIR_NODES, FURNITURE_EFFECTS),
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
    for path, root, parts in PODIUM_MODELS:
        write(os.path.join(out, *path), boxes_model(root, parts, WHITE))
    for family, right, name in CONTROLLER_FILES:
        write(os.path.join(out, "Models", "Controllers", name),
              controller_model(family, bool(right)))
    for path, nodes, effects in MEETING_ROOM_MODELS:
        write(os.path.join(out, *path), parts_model(nodes, effects))


if __name__ == "__main__":
    main()
