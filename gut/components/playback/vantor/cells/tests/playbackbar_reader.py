#!/usr/bin/env python3
"""Reads the playback-bar cell store as another program of the console would:
attaches the segment by its key file with the C library alone and prints what
the test asks of it, one line per question. Arguments: the key file, then
cell indexes whose kind and name to print."""

import ctypes
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../../testsupport/playback"))
import console_segment  # noqa: E402

CELL = 8828
CELLS_AT = 4
NAME_AT = 268


def text(area, at):
    units = struct.unpack_from("<64I", ctypes.string_at(area + at, 256))
    end = units.index(0) if 0 in units else 64
    return "".join(chr(u) for u in units[:end])


def main():
    base = console_segment.attach(sys.argv[1])
    if base is None:
        return 1
    area = base + console_segment.HEADER
    print("count", struct.unpack_from("<I", ctypes.string_at(area, 4))[0])
    print("reserved", ctypes.string_at(area + CELLS_AT + 110 * CELL, 12).hex())
    for index in (int(a) for a in sys.argv[2:]):
        cell = area + CELLS_AT + CELL * index
        kind, changed = struct.unpack_from("<iB", ctypes.string_at(cell, 5))
        print("cell", index, "kind", kind, "changed", changed, "name", text(cell, NAME_AT))
    console_segment.detach(base)
    return 0


if __name__ == "__main__":
    sys.exit(main())
