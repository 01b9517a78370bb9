# Writes a small binary glTF avatar for the avatar tests.
#   glbgen.py OUT.glb [--targets N] [--meshes NAME:MODE,...] [--sparse-past] [--external]
# Every mesh is one triangle (positions, normals, indices) with N morph targets on the first
# mesh; MODE "blend" gives the mesh a material with alphaMode BLEND, "opaque" an opaque one.
# --sparse-past adds a sparse accessor whose index lies past its count; --external names the
# second buffer by an outside URI.
import json, struct, sys

args = sys.argv[1:]
out = args[0]
targets = 0
meshes = [("Wolf3D_Head", "opaque")]
sparse_past = external = False
i = 1
while i < len(args):
    if args[i] == "--targets":
        targets = int(args[i + 1]); i += 2
    elif args[i] == "--meshes":
        meshes = [tuple(m.split(":")) for m in args[i + 1].split(",")]; i += 2
    elif args[i] == "--sparse-past":
        sparse_past = True; i += 1
    elif args[i] == "--external":
        external = True; i += 1
    else:
        raise SystemExit("unknown argument " + args[i])

blob = bytearray()
views, accessors = [], []

def add_view(data, target=None):
    while len(blob) % 4:
        blob.append(0)
    view = {"buffer": 0, "byteOffset": len(blob), "byteLength": len(data)}
    if target:
        view["target"] = target
    blob.extend(data)
    views.append(view)
    return len(views) - 1

def add_accessor(view, ctype, count, kind, **extra):
    a = {"bufferView": view, "componentType": ctype, "count": count, "type": kind}
    a.update(extra)
    accessors.append(a)
    return len(accessors) - 1

positions = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
normals = struct.pack("<9f", 0, 0, 1, 0, 0, 1, 0, 0, 1)
indices = struct.pack("<3H", 0, 1, 2) + b"\0\0"
gl_meshes, nodes, materials = [], [], []
for n, (name, mode) in enumerate(meshes):
    p = add_accessor(add_view(positions, 34962), 5126, 3, "VEC3", min=[0, 0, 0], max=[1, 1, 0])
    nn = add_accessor(add_view(normals, 34962), 5126, 3, "VEC3")
    ix = add_accessor(add_view(indices[:6], 34963), 5123, 3, "SCALAR")
    prim = {"attributes": {"POSITION": p, "NORMAL": nn}, "indices": ix, "mode": 4}
    materials.append({"name": name + "_material", "alphaMode": "BLEND" if mode == "blend" else "OPAQUE"})
    prim["material"] = len(materials) - 1
    if n == 0 and targets:
        prim["targets"] = []
        for t in range(targets):
            offsets = struct.pack("<9f", *([0.01 * (t + 1)] * 9))
            prim["targets"].append({"POSITION": add_accessor(add_view(offsets), 5126, 3, "VEC3",
                                                             min=[0, 0, 0], max=[1, 1, 1])})
    gl_meshes.append({"name": name, "primitives": [prim]})
    nodes.append({"name": name, "mesh": n})

if sparse_past:
    base = add_view(positions, 34962)
    sparse_indices = add_view(struct.pack("<H", 7) + b"\0\0")
    sparse_values = add_view(struct.pack("<3f", 5, 5, 5))
    add_accessor(base, 5126, 3, "VEC3", sparse={"count": 1,
        "indices": {"bufferView": sparse_indices, "componentType": 5123},
        "values": {"bufferView": sparse_values}})

buffers = [{"byteLength": len(blob)}]
if external:
    buffers.append({"byteLength": 12, "uri": "outside.bin"})
    views.append({"buffer": 1, "byteOffset": 0, "byteLength": 12})

doc = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": list(range(len(nodes)))}],
       "nodes": nodes, "meshes": gl_meshes, "materials": materials, "accessors": accessors,
       "bufferViews": views, "buffers": buffers}
text = json.dumps(doc).encode()
while len(text) % 4:
    text += b" "
while len(blob) % 4:
    blob.append(0)
body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(blob), 0x004E4942) + bytes(blob)
with open(out, "wb") as f:
    f.write(struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body)
