#!/usr/bin/env python3
"""Writes the residue bond dictionary from hetdictionary.txt:

- het_dictionary: per residue, one entry per atom that starts a bond, in table order:
  the atom name (4 bytes, blank-padded), the partner count (1 byte), the partner names
  (4 bytes each).
- het_dictionary_header: one 12-byte record per residue, sorted by the residue code:
  the code (3 bytes, blank-padded), a zero byte, the uint32 offset of its first entry and
  the uint32 entry count (little-endian).

Usage: hetdictionary.py TABLE OUT_FOLDER
"""
import os
import struct
import sys


def name4(text):
    data = text.encode("ascii")
    if not 1 <= len(data) <= 4:
        raise SystemExit("bad atom name: %r" % text)
    return data.ljust(4, b" ")


def read_table(path):
    residues = []
    with open(path, encoding="ascii") as table:
        for line in table:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            code, _, bonds = line.partition(":")
            code = code.strip()
            if not 1 <= len(code) <= 3:
                raise SystemExit("bad residue code: %r" % code)
            partners = {}
            for bond in bonds.split():
                first, second = bond.split("-")
                partners.setdefault(first, []).append(second)
            residues.append((code.ljust(3).encode("ascii"), partners))
    return residues


def write(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def main():
    table, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    entries = bytearray()
    header = []
    for code, partners in read_table(table):
        offset = len(entries)
        for atom, names in partners.items():
            entries += name4(atom) + bytes([len(names)])
            for name in names:
                entries += name4(name)
        header.append((code, offset, len(partners)))
    header.sort(key=lambda record: record[0])
    records = b"".join(code + b"\0" + struct.pack("<II", offset, count)
                       for code, offset, count in header)
    write(os.path.join(out, "het_dictionary"), bytes(entries))
    write(os.path.join(out, "het_dictionary_header"), records)


if __name__ == "__main__":
    main()
