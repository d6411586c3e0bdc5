#!/usr/bin/env python3
"""Reads the playback-bar cell store as another program of the console would:
attaches the segment by its key file with the C library alone and prints what
the test asks of it, one line per question. Arguments: the key file, then
cell indexes whose kind and name to print."""

import ctypes
import ctypes.util
import struct
import sys

HEADER = 16
CELL = 8828
CELLS_AT = 4
NAME_AT = 268
SHM_RDONLY = 0o10000

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmdt.argtypes = [ctypes.c_void_p]


def text(area, at):
    units = struct.unpack_from("<64I", ctypes.string_at(area + at, 256))
    end = units.index(0) if 0 in units else 64
    return "".join(chr(u) for u in units[:end])


def main():
    key = libc.ftok(sys.argv[1].encode(), 97)
    if key == -1:
        print("no key", ctypes.get_errno())
        return 1
    ident = libc.shmget(key, 0, 0o600)
    if ident < 0:
        print("no segment", ctypes.get_errno())
        return 1
    base = libc.shmat(ident, None, SHM_RDONLY)
    if base in (None, ctypes.c_void_p(-1).value):
        print("no mapping", ctypes.get_errno())
        return 1
    area = base + HEADER
    print("count", struct.unpack_from("<I", ctypes.string_at(area, 4))[0])
    print("reserved", ctypes.string_at(area + CELLS_AT + 110 * CELL, 12).hex())
    for index in (int(a) for a in sys.argv[2:]):
        cell = area + CELLS_AT + CELL * index
        kind, changed = struct.unpack_from("<iB", ctypes.string_at(cell, 5))
        print("cell", index, "kind", kind, "changed", changed, "name", text(cell, NAME_AT))
    libc.shmdt(ctypes.c_void_p(base))
    return 0


if __name__ == "__main__":
    sys.exit(main())
