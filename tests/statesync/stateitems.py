"""An encoder of shared-state items written from the protocol's tables alone, for the
state-processor tests: item streams, the record bytes they must produce, and random damaged
streams. Only the standard library; run with /usr/bin/python3.

An item is a uint32 type number followed by its payload, little-endian and packed.
"""
import random
import struct

# name, number, scope in registration order (the processor hash depends on it).
TYPES = [
    ('ProjectTransformation', 201, 'global'), ('AttachedProjectTransformation', 202, 'global'),
    ('OpenedProject', 500, 'global'), ('AttachedProject', 501, 'global'),
    ('Cutplanes', 203, 'global'), ('HeadTransform', 204, 'user'),
    ('HandleTransforms', 205, 'user'), ('ToolNames', 504, 'user'),
    ('UserGeometry', 505, 'user'), ('UserAudioBuffer', 400, 'user'),
    ('CountingPointUniqueID', 214, 'global'), ('ROI', 215, 'global'),
    ('ShaderVariant', 206, 'global'), ('ShaderUniforms', 502, 'global'),
    ('ShaderRenderID', 208, 'global'), ('ColorMatrix', 210, 'global'),
    ('ColorPalette', 212, 'global'), ('PaletteHash', 522, 'global'),
    ('AttachedShaderVariant', 207, 'global'), ('AttachedShaderUniforms', 503, 'global'),
    ('AttachedShaderRenderID', 209, 'global'), ('AttachedColorMatrix', 211, 'global'),
    ('AttachedColorPalette', 213, 'global'), ('AttachedPaletteHash', 523, 'global'),
    ('PaletteRaster', 520, 'global'), ('AttachedPaletteRaster', 521, 'global'),
    ('CountingPoints', 506, 'global'), ('CountingPointColorMap', 507, 'global'),
    ('ArrowDecorations', 508, 'global'), ('BoxDecorations', 509, 'global'),
    ('UserNames', 510, 'user'), ('UserAffiliations', 511, 'user'),
    ('UserColors', 218, 'user'), ('MeshTransformation', 216, 'global'),
    ('AttachedMeshTransformation', 217, 'global'), ('WhiteboardStrokes', 512, 'global'),
    ('ShouldClearWhiteboard', 219, 'global'), ('AreMenusOpen', 220, 'user'),
    ('SupplementalImage', 700, 'global'), ('AngleMeasurements', 513, 'global'),
    ('LengthMeasurements', 514, 'global'), ('Labels', 527, 'global'),
    ('SelectedMesh', 528, 'global'), ('SurfaceTagOpacities', 515, 'global'),
    ('SurfaceGlobalOpacity', 221, 'global'), ('TransferFunctionColors', 517, 'global'),
    ('TransferFunctionOpacity', 518, 'global'), ('UserEmotions', 222, 'user'),
    ('ConfettiBuffer', 223, 'user'), ('IsRoomOn', 224, 'global'),
    ('FurnitureSettingID', 251, 'global'), ('ChairCount', 252, 'global'),
    ('SkyboxID', 225, 'global'), ('NarrationState', 226, 'global'),
    ('NarrationMenuState', 231, 'global'), ('NarrationMenuTransform', 232, 'global'),
    ('InactiveUsers', 227, 'user'), ('MutedUsers', 228, 'user'), ('PartyMode', 229, 'user'),
    ('RoiLocked', 230, 'global'), ('RoomBrightness', 235, 'global'),
    ('UseAutoBrightness', 236, 'global'), ('MaskStrokes', 516, 'global'),
    ('IndependentMeshTransforms', 519, 'global'), ('NarrationViewerPosition', 233, 'global'),
    ('NarrationViewerLookDirection', 234, 'global'), ('MVDTransformation', 237, 'global'),
    ('MVDAxisIndex', 238, 'global'), ('MVDSource', 258, 'global'),
    ('AreLeftRadialMenusOpen', 239, 'user'), ('AreRightRadialMenusOpen', 240, 'user'),
    ('RightRadialMenuSelection', 260, 'user'), ('LeftRadialMenuSelection', 261, 'user'),
    ('OverlapMasks', 241, 'global'), ('CutMeshes', 242, 'global'),
    ('MeshCutDistance', 243, 'global'), ('TimepointID', 244, 'global'),
    ('AttachedTimepointID', 245, 'global'), ('IsMoviePlaying', 246, 'global'),
    ('IsAttachedMoviePlaying', 247, 'global'), ('FrameHz', 248, 'global'),
    ('AttachedFrameHz', 249, 'global'), ('MultiTrackingSeries', 524, 'global'),
    ('MultiTrackingHash', 250, 'global'), ('UserAvatarVersions', 253, 'user'),
    ('UserAvatarURLs', 525, 'user'), ('DrawingPoints', 526, 'global'),
    ('IsMirrorModeEnabled', 262, 'global'), ('UserAudioBufferMeans', 254, 'user'),
    ('RayCasterTransform', 255, 'global'), ('IsRayCasterSaved', 256, 'global'),
    ('DroneCameraTransform', 257, 'global'), ('IsShowingMasks', 259, 'global'),
    ('SpinData', 263, 'global'), ('CutplaneAngleOffset', 264, 'user'),
    ('HardwareType', 265, 'user'), ('UseHighestTagOpacity', 266, 'global'),
    ('MenuPanelVisibility', 267, 'global'),
]
NUMBER = {name: number for name, number, _ in TYPES}

# Value kinds of record fields: struct format of the payload (the record holds the same).
KINDS = {
    'bool': '?', 'uint8': 'B', 'uint16': 'H', 'int32': 'i', 'uint32': 'I', 'float32': 'f',
    'float64': 'd', 'vec3': '3f', 'ivec4': '4i', 'vec3pair': '6f', 'mat4': '16f',
    'hash': '65s',
}

# Record fields: type -> (kind, record offset). Cutplanes is the plane list at 136.
RECORD = {
    'ProjectTransformation': ('mat4', 4), 'AttachedProjectTransformation': ('mat4', 68),
    'Cutplanes': ('planes', 136), 'ShaderVariant': ('int32', 6440),
    'ShaderRenderID': ('int32', 6444), 'ColorMatrix': ('ivec4', 6448),
    'ColorPalette': ('int32', 6464), 'AttachedShaderVariant': ('int32', 6468),
    'AttachedShaderRenderID': ('int32', 6472), 'AttachedColorMatrix': ('ivec4', 6476),
    'AttachedColorPalette': ('int32', 6492), 'CountingPointUniqueID': ('int32', 6496),
    'ROI': ('vec3pair', 6500), 'MeshTransformation': ('mat4', 6556),
    'AttachedMeshTransformation': ('mat4', 6620), 'ShouldClearWhiteboard': ('bool', 6812),
    'AreMenusOpen': ('uint32', 6813), 'SurfaceGlobalOpacity': ('float32', 6817),
    'IsRoomOn': ('bool', 7365), 'SkyboxID': ('int32', 7366), 'NarrationState': ('uint8', 7370),
    'PartyMode': ('float64', 7407), 'RoiLocked': ('bool', 7415),
    'NarrationMenuState': ('uint16', 7416), 'NarrationMenuTransform': ('mat4', 7418),
    'NarrationViewerPosition': ('vec3', 7482), 'NarrationViewerLookDirection': ('vec3', 7494),
    'RoomBrightness': ('float32', 7506), 'UseAutoBrightness': ('bool', 7510),
    'MVDSource': ('uint8', 7511), 'MVDTransformation': ('mat4', 7512),
    'MVDAxisIndex': ('ivec4', 7576), 'OverlapMasks': ('bool', 7600),
    'IsShowingMasks': ('int32', 7601), 'CutMeshes': ('bool', 7733),
    'MeshCutDistance': ('float32', 7734), 'TimepointID': ('uint32', 7738),
    'AttachedTimepointID': ('uint32', 7742), 'IsMoviePlaying': ('bool', 7746),
    'IsAttachedMoviePlaying': ('bool', 7747), 'FrameHz': ('uint8', 7748),
    'AttachedFrameHz': ('uint8', 7749), 'MultiTrackingHash': ('hash', 7750),
    'FurnitureSettingID': ('uint8', 7815), 'ChairCount': ('uint8', 7816),
    'IsMirrorModeEnabled': ('bool', 7849), 'RayCasterTransform': ('mat4', 7978),
    'IsRayCasterSaved': ('bool', 8042), 'DroneCameraTransform': ('mat4', 8043),
    'SpinData': ('bool', 8171), 'UseHighestTagOpacity': ('bool', 8204),
    'MenuPanelVisibility': ('uint32', 8205),
}

# Per-user arrays: type -> (array offset, entry bytes, payload format of the entry value).
ARRAYS = {
    'HeadTransform': (296, 64, '16f'), 'UserColors': (6684, 4, 'i'),
    'UserEmotions': (6821, 1, 'B'), 'ConfettiBuffer': (6853, 16, 'd?'),
    'InactiveUsers': (7371, 1, '?'), 'UserAvatarVersions': (7817, 1, 'B'),
    'UserAudioBufferMeans': (7850, 4, 'i'), 'RightRadialMenuSelection': (8139, 1, 'B'),
    'LeftRadialMenuSelection': (8107, 1, 'B'), 'CutplaneAngleOffset': (7605, 4, 'f'),
    'HardwareType': (8172, 1, 'B'),
}
HANDS = (2344, 4392)
MASKS = {'MutedUsers': 7403, 'AreLeftRadialMenusOpen': 7592, 'AreRightRadialMenusOpen': 7596}
VOICE_SLOT = 2720

# Whole sections: type -> (section, payload kind).
SECTIONS = {
    'OpenedProject': (0, 'string'), 'AttachedProject': (1, 'string'),
    'ShaderUniforms': (2, 'string'), 'AttachedShaderUniforms': (3, 'string'),
    'CountingPoints': (7, 'colorpoints'), 'CountingPointColorMap': (8, 'intmap'),
    'ArrowDecorations': (9, 'arrows'), 'BoxDecorations': (10, 'boxes'),
    'AngleMeasurements': (14, 'angles'), 'LengthMeasurements': (15, 'lengths'),
    'SurfaceTagOpacities': (16, 'tagmap'), 'TransferFunctionColors': (18, 'tfcolors'),
    'TransferFunctionOpacity': (19, 'tfopacity'), 'PaletteRaster': (22, 'raster'),
    'AttachedPaletteRaster': (23, 'raster'), 'PaletteHash': (21, 'string'),
    'AttachedPaletteHash': (24, 'string'), 'MultiTrackingSeries': (25, 'series'),
    'Labels': (28, 'labels'), 'SelectedMesh': (29, 'string'),
}

BYTES_PER_VOXEL = [1, 2, 4, 2, 4, 8, 3, 6, 12, 4, 8, 16, 4, 8, 12, 16, 2, 4, 6, 8]


def u32(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


def i32(v):
    return struct.pack('<i', v)


def string(text):
    data = text.encode() if isinstance(text, str) else bytes(text)
    return i32(len(data)) + data


def listof(encode, items):
    return i32(len(items)) + b''.join(encode(x) for x in items)


def colorpoint(p):  # (x, y, z, color, uniqueID)
    return struct.pack('<3fii', *p)


def arrow(a):  # 10 floats, 8 ints, 3 floats, id
    return struct.pack('<4f4f2f4i4i3fi', *a)


def box(b):  # 8 floats, 8 ints, edgeRadius, id
    return struct.pack('<4f4f4i4ifi', *b)


def stroke_whiteboard(s):  # 8 int32, float
    return struct.pack('<8if', *s)


def stroke_mask(s):  # 4 floats, uint32, 16 floats
    return struct.pack('<4fI16f', *s)


def drawing_node(n):  # 10 floats, uint16, 2 int32
    return struct.pack('<10fHii', *n)


def series(s):  # (color (r, g, b), {frame: (x, y, z)})
    color, positions = s
    out = struct.pack('<3i', *color) + i32(len(positions))
    for frame in sorted(positions):
        out += struct.pack('<i3f', frame, *positions[frame])
    return out


def series_map(m):
    return i32(len(m)) + b''.join(i32(k) + series(m[k]) for k in sorted(m))


def raster(dtype, size, voxels=None):
    x, y, z = size
    length = 0
    if x >= 0 and y >= 0 and z >= 0 and 0 <= dtype < 20:
        length = (BYTES_PER_VOXEL[dtype] * x + 3) // 4 * 4 * y * z
    if voxels is None:
        voxels = bytes(i % 251 for i in range(length))
    return struct.pack('<4i', dtype, x, y, z) + voxels


def label(l):  # (x, y, z, text, scale)
    return struct.pack('<3f', *l[:3]) + string(l[3]) + struct.pack('<f', l[4])


ENCODE = {
    'string': string,
    'colorpoints': lambda v: listof(colorpoint, v),
    'intmap': lambda v: i32(len(v)) + b''.join(struct.pack('<ii', k, x) for k, x in v),
    'arrows': lambda v: listof(arrow, v),
    'boxes': lambda v: listof(box, v),
    'angles': lambda v: listof(lambda a: struct.pack('<10f', *a), v),
    'lengths': lambda v: listof(lambda inner: listof(lambda a: struct.pack('<5f', *a), inner), v),
    'tagmap': lambda v: i32(len(v)) + b''.join(string(k) + struct.pack('<f', x) for k, x in v),
    'tfcolors': lambda v: listof(lambda p: struct.pack('<4f', *p), v),
    'tfopacity': lambda v: listof(lambda p: struct.pack('<2f', *p), v),
    'raster': lambda v: raster(*v),
    'series': series_map,
    'labels': lambda v: listof(label, v),
}


def field(kind, value):
    """The payload of a record field value."""
    if kind == 'planes':
        return i32(len(value)) + b''.join(struct.pack('<4f', *p) for p in value)
    fmt = '<' + KINDS[kind]
    return struct.pack(fmt, *value) if isinstance(value, (tuple, list)) else struct.pack(fmt, value)


def item(name, *payload):
    """A whole item: the type number of `name` (or a number), then `payload` bytes joined."""
    number = NUMBER[name] if isinstance(name, str) else name
    return u32(number) + b''.join(payload)


def record_item(name, value):
    return item(name, field(RECORD[name][0], value))


def slot_item(name, slot, *values):
    if name in ARRAYS:
        return item(name, i32(slot), struct.pack('<' + ARRAYS[name][2], *values))
    if name == 'HandleTransforms':
        return item(name, i32(slot), struct.pack('<32f', *values))
    if name in MASKS:
        return item(name, i32(slot), struct.pack('<?', *values))
    raise KeyError(name)


def voice_item(slot, timestamp, data, count=None):
    return item('UserAudioBuffer', i32(slot), struct.pack('<d', timestamp),
                i32(len(data) if count is None else count), data)


def section_item(name, value):
    return item(name, ENCODE[SECTIONS[name][1]](value))


def slot_text_item(name, slot, *texts):
    return item(name, i32(slot), *[string(t) for t in texts])


def supplemental_item(name, data, count=None):
    return item('SupplementalImage', string(name),
                struct.pack('<Q', len(data) if count is None else count), data)


# ---- Random values --------------------------------------------------------------------------

def rand_float(r):
    return r.choice([0.0, 1.0, -2.5, r.uniform(-1e3, 1e3)])


def rand_kind(r, kind):
    if kind == 'planes':
        return [tuple(rand_float(r) for _ in range(4)) for _ in range(r.choice([0, 3, 10, 12]))]
    fmt = KINDS[kind]
    if kind == 'bool':
        return r.random() < 0.5
    if kind == 'hash':
        return bytes(r.choice(b'0123456789abcdef') for _ in range(64)) + b'\0'
    if kind == 'mat4':
        return tuple(rand_float(r) for _ in range(16))
    values = []
    for code in (fmt[-1],) * (int(fmt[:-1]) if len(fmt) > 1 else 1):
        values.append({'B': lambda: r.randrange(256), 'H': lambda: r.randrange(65536),
                       'i': lambda: r.randrange(-2**31, 2**31), 'I': lambda: r.randrange(2**32),
                       'f': lambda: rand_float(r), 'd': lambda: r.uniform(-1e9, 1e9)}[code]())
    return tuple(values) if len(values) > 1 else values[0]


def record_bytes(kind, value):
    """The bytes a record field holds after an item of `value`."""
    if kind == 'planes':
        stored = list(value[:10]) + [(0.0,) * 4] * (10 - min(len(value), 10))
        return b''.join(struct.pack('<4f', *p) for p in stored)
    return field(kind, value)


def record_cases(seed):
    """For every record-field type: (type number, offset, item, expected field bytes)."""
    r = random.Random(seed)
    cases = []
    for name, (kind, offset) in RECORD.items():
        value = rand_kind(r, kind)
        if name.endswith('ProjectTransformation'):
            value = tuple(float(i + 1) for i in range(16))
        cases.append((NUMBER[name], offset, record_item(name, value), record_bytes(kind, value)))
    return cases


def rand_text(r, n=12):
    return ''.join(r.choice('abcXYZ _-/.') for _ in range(r.randrange(n)))


def rand_item(r, name=None):
    """One valid item of a random type (or of type `name`), small."""
    name = name or r.choice(TYPES)[0]
    slot = r.choice([0, 1, 5, 31, 32, -1, 40])
    if name in RECORD:
        return record_item(name, rand_kind(r, RECORD[name][0]))
    if name in ARRAYS:
        fmt = ARRAYS[name][2]
        values = [rand_kind(r, {'f': 'float32', 'i': 'int32', 'B': 'uint8', '?': 'bool',
                                'd': 'float64'}[c]) for c in fmt.replace('16f', 'f' * 16)]
        return slot_item(name, slot, *values)
    if name == 'HandleTransforms':
        return slot_item(name, slot, *[rand_float(r) for _ in range(32)])
    if name in MASKS:
        return slot_item(name, slot, r.random() < 0.5)
    if name == 'UserAudioBuffer':
        n = r.choice([0, 10, 2708, 2712, 3000])
        return voice_item(slot, r.random(), bytes(r.randrange(256) for _ in range(n)))
    if name in SECTIONS:
        kind = SECTIONS[name][1]
        n = r.randrange(4)
        f = lambda k: tuple(rand_float(r) for _ in range(k))
        ints = lambda k: tuple(r.randrange(-5, 5) for _ in range(k))
        value = {
            'string': lambda: rand_text(r, 40),
            'colorpoints': lambda: [f(3) + ints(2) for _ in range(n)],
            'intmap': lambda: [ints(2) for _ in range(n)],
            'arrows': lambda: [f(10) + ints(8) + f(3) + ints(1) for _ in range(n)],
            'boxes': lambda: [f(8) + ints(8) + f(1) + ints(1) for _ in range(n)],
            'angles': lambda: [f(10) for _ in range(n)],
            'lengths': lambda: [[f(5) for _ in range(r.randrange(3))] for _ in range(n)],
            'tagmap': lambda: [(rand_text(r), rand_float(r)) for _ in range(n)],
            'tfcolors': lambda: [f(4) for _ in range(n)],
            'tfopacity': lambda: [f(2) for _ in range(n)],
            'raster': lambda: (r.randrange(20), (r.randrange(5), r.randrange(3), r.randrange(3))),
            'series': lambda: {r.randrange(9): ((1, 2, 3), {r.randrange(5): f(3) for _ in range(n)})
                               for _ in range(n)},
            'labels': lambda: [f(3) + (rand_text(r),) + f(1) for _ in range(n)],
        }[kind]()
        return section_item(name, value)
    if name == 'ToolNames':
        return slot_text_item(name, slot, rand_text(r), rand_text(r))
    if name in ('UserGeometry', 'UserNames', 'UserAffiliations', 'UserAvatarURLs'):
        return slot_text_item(name, slot, rand_text(r))
    if name == 'WhiteboardStrokes':
        return item(name, stroke_whiteboard([r.randrange(100) for _ in range(8)] + [1.5]))
    if name == 'MaskStrokes':
        return item(name, stroke_mask([1.0] * 4 + [r.randrange(4)] + [0.5] * 16))
    if name == 'IndependentMeshTransforms':
        matrix = r.choice([[1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0],
                           [2.0] + [0.0] * 15])
        return item(name, string(r.choice(['a', 'b', 'mesh'])), struct.pack('<16f', *matrix))
    if name == 'DrawingPoints':
        return item(name, u32(slot), drawing_node([rand_float(r) for _ in range(10)] + [7, 1, 2]))
    if name == 'SupplementalImage':
        return supplemental_item(rand_text(r), bytes(r.randrange(256) for _ in range(r.randrange(64))))
    raise KeyError(name)


# ---- Floods: what one user may send of one type, again and again ---------------------------
TEXT_TYPES = ('UserGeometry', 'UserNames', 'UserAffiliations', 'UserAvatarURLs')


def flood_item(r, name, slot, big):
    """One item of type `name` from user `slot`: a random small value, or (big) one whose
    texts, lists and maps are far past what an interactive session makes (about `big` bytes,
    0 for small). Strokes and mesh names are new each time, so that every item would grow
    the state."""
    f = lambda k: tuple(rand_float(r) for _ in range(k))
    ints = lambda k: tuple(r.randrange(-5, 5) for _ in range(k))
    text = lambda n: ''.join(r.choice('abcXYZ_-.') for _ in range(n))
    if name in SECTIONS:
        kind = SECTIONS[name][1]
        size = {'string': 1, 'colorpoints': 20, 'intmap': 8, 'arrows': 88, 'boxes': 72,
                'angles': 40, 'lengths': 24, 'tagmap': 28, 'tfcolors': 16, 'tfopacity': 8,
                'raster': 1, 'series': 36, 'labels': 44}[kind]
        n = max(1, big // size) if big else r.randrange(1, 6)
        value = {
            'string': lambda: text(n),
            'colorpoints': lambda: [f(3) + ints(2)] * n,
            'intmap': lambda: [(i, i) for i in range(n)],
            'arrows': lambda: [f(10) + ints(8) + f(3) + ints(1)] * n,
            'boxes': lambda: [f(8) + ints(8) + f(1) + ints(1)] * n,
            'angles': lambda: [f(10)] * n,
            'lengths': lambda: [[f(5)]] * n,
            'tagmap': lambda: [('tag%020d' % i, 0.5) for i in range(n)],
            'tfcolors': lambda: [f(4)] * n,
            'tfopacity': lambda: [f(2)] * n,
            'raster': lambda: (0, (n, 1, 1)),
            'series': lambda: {i: ((1, 2, 3), {0: (1.0, 2.0, 3.0)}) for i in range(n)},
            'labels': lambda: [(1.0, 2.0, 3.0, 'label%020d' % i, 1.0) for i in range(n)],
        }[kind]()
        return section_item(name, value)
    if name == 'ToolNames':
        return slot_text_item(name, slot, text(big or r.randrange(20)), text(r.randrange(20)))
    if name in TEXT_TYPES:
        return slot_text_item(name, slot, text(big or r.randrange(40)))
    if name == 'WhiteboardStrokes':
        return item(name, stroke_whiteboard([r.randrange(1000) for _ in range(8)] + [1.5]))
    if name == 'MaskStrokes':
        return item(name, stroke_mask(list(f(4)) + [r.randrange(4)] + list(f(16))))
    if name == 'IndependentMeshTransforms':
        matrix = [2.0] + [0.0] * 15 if r.random() < 0.9 else [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0,
                                                                0, 1.0, 0, 0, 0, 0, 1.0]
        return item(name, string(text(min(big, 400) or r.randrange(1, 30))),
                    struct.pack('<16f', *matrix))
    if name == 'SupplementalImage':
        return supplemental_item(text(min(big, 4000) or 10), bytes(16))
    return rand_item(r, name)


def damaged_stream(r):
    """A few valid items, then truncated, with bytes flipped or a count made hostile."""
    data = bytearray(b''.join(rand_item(r) for _ in range(r.randrange(1, 6))))
    if r.random() < 0.1:
        data += item(300, i32(5))
    roll = r.random()
    if roll < 0.3 and len(data) > 1:
        del data[r.randrange(1, len(data)):]
    elif roll < 0.7:
        for _ in range(r.randrange(1, 5)):
            data[r.randrange(len(data))] = r.randrange(256)
    elif len(data) > 8:
        # A count or length as large as it could be, or exactly the bytes that follow it (a
        # reader that allows one byte per element would take that).
        at = r.randrange(4, len(data) - 3)
        value = r.choice([2**31 - 1, -1, 100000, 1 << 24]) if roll < 0.85 else len(data) - at - 4
        data[at:at + 4] = struct.pack('<i', value)
    return bytes(data)


def damaged_streams(seed, count):
    r = random.Random(seed)
    return [damaged_stream(r) for _ in range(count)]


def blobs(values):
    """Length-prefixed byte strings, as the tests read them back."""
    return b''.join(struct.pack('<Q', len(v)) + v for v in values)
