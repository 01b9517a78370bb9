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

Also usable as a script: `bdae.py OUT_FOLDER` writes the engine's own models (the instanced
sphere "models/FlipMenu/Sphere.bdae" with its node "Sphere").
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


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def main():
    out = sys.argv[1]
    write(os.path.join(out, "models", "FlipMenu", "Sphere.bdae"), sphere_model())


if __name__ == "__main__":
    main()
