#!/usr/bin/env python3
"""Reads the controller gates as another program of the console would: attaches
the segment by its key file with the C library alone and prints, for each slot
named on the command line, every field of the slot, then the rate wheel and the
console lock. Arguments: the key file, then slot numbers."""

import ctypes
import ctypes.util
import struct
import sys

HEADER = 16
SIZE = 9220
SHM_RDONLY = 0o10000

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmdt.argtypes = [ctypes.c_void_p]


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
    area = ctypes.string_at(base + HEADER, SIZE)
    for slot in (int(a) for a in sys.argv[2:]):
        print("slot", slot,
              "value", area[slot],
              "filter", area[512 + slot],
              "base", area[1024 + slot],
              "valid", struct.unpack_from("=I", area, 1536 + 4 * slot)[0],
              "gate", area[3584 + slot],
              "target", area[4096 + slot],
              "stamp", struct.unpack_from("=I", area, 4608 + 4 * slot)[0],
              "unlocked", area[6656 + slot])
    print("wheel", struct.unpack_from("=i", area, 7168)[0], "locked", area[9216], "pad", area[9217:9220].hex())
    libc.shmdt(ctypes.c_void_p(base))
    return 0


if __name__ == "__main__":
    sys.exit(main())
