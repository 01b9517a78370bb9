"""Presentation (.ovp) and narration (.ovn) files written and read from their tables, apart
from the engine: little-endian, no padding; strings are an i32 byte count and the bytes, an
embedded file a u64 byte count and the bytes, a raster record i32 type, i32 x, y, z and the
rows padded to four bytes."""
import struct

BYTES_PER_VOXEL = {0: 1, 1: 2, 2: 4, 3: 2, 4: 4, 5: 8, 6: 3, 7: 6, 8: 12, 9: 4, 10: 8, 11: 16}


def string(text):
    data = text if isinstance(text, bytes) else text.encode()
    return struct.pack('<i', len(data)) + data


def strings(items):
    return struct.pack('<i', len(items)) + b''.join(string(s) for s in items)


def embedded(data):
    return struct.pack('<Q', len(data)) + data


def raster(dtype, x, y, z=1, fill=0):
    row = (x * BYTES_PER_VOXEL[dtype] + 3) & ~3
    return struct.pack('<iiii', dtype, x, y, z) + bytes([fill]) * (row * y * z)


def exercise(kind, version=1, prompt='', explanation='', points=0, **extra):
    """One exercise record: entry version 1, the kind, then the kind's body."""
    head = struct.pack('<ii', 1, kind)
    if kind == 0:
        events = extra.get('events', [])
        return head + struct.pack('<i', version) + string(prompt) + string(explanation) + \
            struct.pack('<ii', points, len(events)) + b''.join(b''.join(string(s) for s in e) for e in events)
    if kind == 1:
        body = struct.pack('<i', version) + string(prompt) + string(explanation) + strings(extra.get('options', []))
        if version >= 2:
            body += struct.pack('<i', points)
        return head + body + string(extra.get('answer', ''))
    if kind == 2:
        inputs = extra.get('inputs', [])
        return head + struct.pack('<i', version) + string(prompt) + struct.pack('<i', points) + \
            string(explanation) + struct.pack('<i', len(inputs)) + \
            b''.join(struct.pack('<ii?', *i) for i in inputs)
    if kind == 3:
        return head + struct.pack('<i', version) + string(prompt) + string(explanation) + struct.pack('<i', points)
    if kind == 4:
        return head + struct.pack('<i', version) + string(prompt) + string(explanation) + \
            struct.pack('<i', points) + string(extra.get('mesh', ''))
    if kind == 5:
        return head + struct.pack('<i', version) + string(prompt) + string(extra.get('first', '')) + \
            string(extra.get('second', ''))
    return head


def presentation(version=3, build=7, title='t', author='a', created='2024-05-01T13:45:10Z',
                 description='d', tags=(), preview=b'', projects=(), files=(), narrations=(),
                 modules=(), order=()):
    """narrations: (name, seconds, recording, thumbnail); modules: (name, [exercise records])."""
    out = struct.pack('<HI', version, build) + string(title) + string(author) + string(created) + \
        string(description) + strings(list(tags)) + embedded(preview)
    out += struct.pack('<i', len(projects)) + b''.join(string(n) + string(h) + string(u) for n, h, u in projects)
    out += struct.pack('<i', len(files)) + b''.join(string(n) + struct.pack('<i', f) + embedded(d) for n, f, d in files)
    out += struct.pack('<i', len(narrations))
    for name, seconds, recording, thumbnail in narrations:
        out += string(name) + struct.pack('<i', seconds) + embedded(recording)
        if (version & 0x7fff) >= 2:
            out += embedded(thumbnail)
    if (version & 0x7fff) >= 3:
        out += struct.pack('<i', len(modules))
        for name, records in modules:
            out += struct.pack('<i', 1) + string(name) + struct.pack('<i', len(records)) + b''.join(records)
        out += struct.pack('<i', len(order)) + b''.join(struct.pack('<i', o) for o in order)
    return out


def narration(build=7, projects=(), supplementary=(), seconds=0, recording=b'', preview=b''):
    return struct.pack('<HI', 1, build) + strings(list(projects)) + strings(list(supplementary)) + \
        struct.pack('<i', seconds) + embedded(recording) + embedded(preview)


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError('cut short at %d' % self.at)
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))

    def string(self):
        return self.take(self.unpack('<i')[0])

    def strings(self):
        return [self.string() for _ in range(self.unpack('<i')[0])]

    def embedded(self):
        return self.take(self.unpack('<Q')[0])


def read_presentation(data):
    r = Reader(data)
    word, build = r.unpack('<HI')
    version = word & 0x7fff
    model = {'word': word, 'build': build, 'title': r.string(), 'author': r.string(),
             'created': r.string(), 'description': r.string(), 'tags': r.strings(),
             'preview': r.embedded()}
    model['projects'] = [(r.string(), r.string(), r.string()) for _ in range(r.unpack('<i')[0])]
    model['files'] = [(r.string(), r.unpack('<i')[0], r.embedded()) for _ in range(r.unpack('<i')[0])]
    model['narrations'] = []
    for _ in range(r.unpack('<i')[0]):
        n = (r.string(), r.unpack('<i')[0], r.embedded(), r.embedded() if version >= 2 else b'')
        model['narrations'].append(n)
    model['rest'] = r.data[r.at:]
    return model


def scramble(data, key):
    """The engine's keyed scrambler: xorshift128+ seeded with XXH64 of the key under its two
    fixed seeds, XORed over 8-byte little-endian words, one more output for the tail."""
    import xxhash
    mask = (1 << 64) - 1
    s0 = xxhash.xxh64_intdigest(key, seed=0x6073B8EF7AA635F8)
    s1 = xxhash.xxh64_intdigest(key, seed=0xBA8B8306C47FD518)
    out = bytearray(data)
    for start in range(0, len(out), 8):
        x, y = s0, s1
        s0 = y
        x = (x ^ (x << 23)) & mask
        s1 = x ^ y ^ (x >> 17) ^ (y >> 26)
        word = (s1 + y) & mask
        for j in range(min(8, len(out) - start)):
            out[start + j] ^= (word >> (8 * j)) & 0xff
    return bytes(out)


def encipher(data, key):
    """A presentation enciphered: bit 15 of the version word set, the body after the header
    scrambled with the key."""
    r = Reader(data)
    r.unpack('<HI')
    for _ in range(4):
        r.string()
    word = struct.unpack('<H', data[:2])[0] | 0x8000
    return struct.pack('<H', word) + data[2:r.at] + scramble(data[r.at:], key)
