#!/usr/bin/env python3
"""The picture adjustment of the pixel sources, computed independently in
double precision with the single-precision roundings made through struct.
Prints one line per setting: brightness, contrast, gamma, then the channel
value for each of the 256 inputs."""

import math
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def clamp(x):
    if not x > 0:
        return 0
    if x >= 255:
        return 255
    return int(x)


def adjust(v, b, c):
    t = math.trunc(v * (b + 1)) if b < 0 else math.trunc(v + b * (255 - v))
    return clamp(math.trunc(c * (t - 128) + 128))


def channel(v, brightness, contrast, gamma):
    if brightness == contrast == gamma == 128:
        return v
    if brightness != 128 or contrast != 128:
        b = 0.0 if brightness == 128 else f32((brightness or 1) / 255.0 - 0.5)
        if contrast == 128:
            c = 1.0
        else:
            h = f32((contrast or 1) * 2 / 255.0 - 1)
            c = f32(math.tan((h + 1) * 0.7853981633974483))
        v = adjust(v, b, c)
    if gamma != 128:
        if gamma <= 128:
            g = f32((gamma or 1) * f32(0.97) / 128 + f32(0.03))
        else:
            g = f32((gamma - 128) * f32(6.99) / 127 + 1)
        e = f32(1 / g)
        v = clamp(255 * math.pow(v / 255.0, e))
    return v


levels = [int(x) for x in sys.argv[1:]] or [0, 1, 2, 64, 127, 128, 129, 200, 254, 255]
for b in levels:
    for c in levels:
        for g in levels:
            print(b, c, g, *(channel(v, b, c, g) for v in range(256)))
