"""Reads a world-state key-frame record on its own: the count, then per key frame its time,
the fixed block's field sequence (as long as its format version says), the section table and
the hold. Prints one line per key frame: time, hold and the 16 floats of slot 0's head.

Usage: worldstatetrack.py DB_FOLDER KEY   (the record read with plyvel)
"""
import struct
import sys

import plyvel

ALWAYS = [(0, 4), (132, 4), (4, 64), (68, 64), (136, 160), (296, 2048), (2344, 2048),
          (4392, 2048), (6440, 60), (6500, 24), (6524, 4), (6528, 12), (6540, 12)]
STEPS = {2: [64, 64], 3: [128], 4: [1, 4], 5: [4], 6: [32], 7: [9] * 32, 8: [1, 4], 9: [1, 32],
         10: [4, 8], 11: [1, 2, 64], 12: [24], 13: [4, 1], 14: [64, 16], 15: [4, 4, 1],
         16: [1, 4], 17: [4, 4, 1, 1, 1, 1], 18: [65], 19: [1], 20: [1], 21: [32], 22: [1],
         23: [128], 24: [64, 1], 25: [64], 26: [1], 27: [32, 32, 4, 1], 28: [128, 32], 29: [4]}


def main():
    db = plyvel.DB(sys.argv[1])
    data = db.get(sys.argv[2].encode())
    db.close()
    pos = 0

    def take(n):
        nonlocal pos
        if pos + n > len(data):
            raise SystemExit("record cut short")
        chunk = data[pos:pos + n]
        pos += n
        return chunk

    (count,) = struct.unpack("<i", take(4))
    for _ in range(count):
        (time,) = struct.unpack("<i", take(4))
        head = None
        for offset, length in ALWAYS:
            chunk = take(length)
            if offset == 296:
                head = struct.unpack("<16f", chunk[:64])
        (version,) = struct.unpack("<i", take(4))
        for step in range(2, min(version, 29) + 1):
            for length in STEPS[step]:
                take(length)
        (sections,) = struct.unpack("<Q", take(8))
        take(8 * sections)
        (length,) = struct.unpack("<Q", take(8))
        take(length)
        (hold,) = struct.unpack("<i", take(4))
        print(time, hold, " ".join("%g" % v for v in head))
    if pos != len(data):
        raise SystemExit("%d bytes left over" % (len(data) - pos))


main()
