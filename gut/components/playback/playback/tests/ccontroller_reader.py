#!/usr/bin/env python3
"""Reads the controller gates as another program of the console would: attaches
the segment by its key file with the C library alone and prints, for each slot
named on the command line, every field of the slot, then the rate wheel and the
console lock. Arguments: the key file, the segment's tag, then slot numbers."""

import ctypes
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../testsupport/playback"))
import console_segment  # noqa: E402

SIZE = 9220


def main():
    base = console_segment.attach(sys.argv[1], int(sys.argv[2]))
    if base is None:
        return 1
    area = ctypes.string_at(base + console_segment.HEADER, SIZE)
    for slot in (int(a) for a in sys.argv[3:]):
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
    console_segment.detach(base)
    return 0


if __name__ == "__main__":
    sys.exit(main())
