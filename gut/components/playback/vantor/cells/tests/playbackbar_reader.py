#!/usr/bin/env python3
"""Reads the playback-bar cell store as another program of the console would:
attaches the segment by its key file with the C library alone and prints what
the test asks of it, one line per question. Arguments: the key file, the
segment's tag, then cell indexes whose kind and name to print; "list:N" prints cell N's cuelist
fields and its first row, "scene:N" its scene texts."""

import ctypes
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../../testsupport/playback"))
import console_segment  # noqa: E402

CELL = 8828
CELLS_AT = 4
NUMBER_AT = 8
NAME_AT = 268
CHASE_AT = 584
CHASE_RATE_AT = 588
CUE_NUMBER_AT = 848
CUE_NAME_AT = 3448
TIME_AT = 6048
TRIGGER_AT = 8648
STATE_AT = 8728
SCENE_CURRENT_AT = 844
SCENE_NEXT_AT = 1104
SCENE_CURRENT_TIME_AT = 1364
SCENE_NEXT_TIME_AT = 1624


def text(area, at):
    units = struct.unpack_from("<64I", ctypes.string_at(area + at, 256))
    end = units.index(0) if 0 in units else 64
    return "".join(chr(u) for u in units[:end])


def main():
    base = console_segment.attach(sys.argv[1], int(sys.argv[2]))
    if base is None:
        return 1
    area = base + console_segment.HEADER
    print("count", struct.unpack_from("<I", ctypes.string_at(area, 4))[0])
    print("reserved", ctypes.string_at(area + CELLS_AT + 110 * CELL, 12).hex())
    for question in sys.argv[3:]:
        index = int(question.split(":")[-1])
        cell = area + CELLS_AT + CELL * index
        kind, changed = struct.unpack_from("<iB", ctypes.string_at(cell, 5))
        if question.startswith("scene:"):
            print("scene", index, "kind", kind, "name", text(cell, NAME_AT) + ":", text(cell, SCENE_CURRENT_AT),
                  text(cell, SCENE_CURRENT_TIME_AT) + "|", text(cell, SCENE_NEXT_AT), text(cell, SCENE_NEXT_TIME_AT))
            continue
        if not question.startswith("list:"):
            print("cell", index, "kind", kind, "changed", changed, "name", text(cell, NAME_AT))
            continue
        chase = ctypes.string_at(cell + CHASE_AT, 1)[0]
        trigger, state = (struct.unpack_from("<i", ctypes.string_at(cell + at, 4))[0] for at in (TRIGGER_AT, STATE_AT))
        print("list", index, "kind", kind, "changed", changed, "number", text(cell, NUMBER_AT), "name",
              text(cell, NAME_AT), "chase", chase, "rate", text(cell, CHASE_RATE_AT))
        print("row 0", text(cell, CUE_NUMBER_AT), text(cell, CUE_NAME_AT), text(cell, TIME_AT), trigger, state)
    console_segment.detach(base)
    return 0


if __name__ == "__main__":
    sys.exit(main())
