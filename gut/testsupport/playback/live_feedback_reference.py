#!/usr/bin/env python3
"""A reference coder of the bit-packed live feedback datagram, written from
the format alone, for the tests of the writer and the reader.

  decode FILE       hex datagrams in the file, one a line (from the message
                    type on); for each a JSON line: whether it decoded whole,
                    its items and its records in canonical text
  encode SEED N     N random datagrams coded with every mode; for each a
                    JSON line: its hex and the records it carries

A record's canonical text names every carried field; a "none" guid
(serial 0xFFFFFFFF) is "none" whatever its node bytes, a float is the bit
pattern of the single-precision value the receiver holds.
"""

import json
import random
import struct
import sys

NONE = 0xFFFFFFFF
MAIN = ["funcId", "feature", "value", "totalVal", "unitId", "dataFlags"]
SOURCE = ["playsetId", "itemId", "paletteId", "plotId", "colorChannel", "fadeType"]
AUTO = ["autoupdatePlaysetId", "autoupdateItemId", "autoupdatePaletteId"]
GUIDS = {"playsetId", "autoupdatePlaysetId"}
METRICS = [("tableId", 16), ("size", 32), ("period", 32), ("active", 32), ("offset", 32), ("nShots", 8)]


def default_guid():
    return ([0] * 6, NONE)


def default_effect():
    return {"playSetId": default_guid(), "itemId": 0xFFFF, "paletteId": 0xFFFF, "bounce": 0, "reverse": 0,
            "timer": 0}


def default_metrics():
    return {"tableId": 0, "size": 0, "period": 0, "active": 0, "offset": 0, "nShots": 0}


def default_record():
    r = {"funcId": 0xFFFF, "feature": 0xFFFF, "value": 0, "totalVal": 0, "unitId": 0xFFFF, "dataFlags": 0,
         "playsetId": default_guid(), "itemId": 0xFFFF, "paletteId": 0xFFFF, "plotId": 0xFFFF,
         "colorChannel": 0xFFFF, "fadeType": 0xFFFF, "autoupdatePlaysetId": default_guid(),
         "autoupdateItemId": 0xFFFF, "autoupdatePaletteId": 0xFFFF, "numEffects": 0,
         "effects": [default_effect() for _ in range(4)], "metrics": [default_metrics() for _ in range(4)]}
    return r


def copy_record(r):
    c = dict(r)
    c["effects"] = [dict(e) for e in r["effects"]]
    c["metrics"] = [dict(m) for m in r["metrics"]]
    return c


def float_text(bits):
    signed = bits - (1 << 32) if bits & 0x80000000 else bits
    return "%08x" % struct.unpack("<I", struct.pack("<f", signed / 65536.0))[0]


def guid_text(g):
    node, serial = g
    return "none" if serial == NONE else "%s:%d" % ("".join("%02x" % b for b in node), serial)


def canonical(device, r):
    parts = [str(device)]
    for name in MAIN + SOURCE + AUTO:
        parts.append(guid_text(r[name]) if name in GUIDS else str(r[name]))
    parts.append(str(r["numEffects"]))
    for i in range(r["numEffects"]):
        e, m = r["effects"][i], r["metrics"][i]
        parts += [guid_text(e["playSetId"]), str(e["itemId"]), str(e["paletteId"]), str(e["bounce"]),
                  str(e["reverse"]), str(e["timer"] & 15)]
        for name, _ in METRICS:
            parts.append(float_text(m[name]) if name in ("active", "offset") else str(m[name]))
    return " ".join(parts)


class Underflow(Exception):
    pass


class Invalid(Exception):
    pass


class BitReader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def left(self):
        return 8 * len(self.data) - self.pos

    def read(self, n):
        if self.left() < n:
            raise Underflow(n)
        v = 0
        for i in range(n):
            byte = self.data[(self.pos + i) // 8]
            v |= ((byte >> ((self.pos + i) % 8)) & 1) << i
        self.pos += n
        return v

    def guid(self):
        node = [self.read(8) for _ in range(6)]
        return (node, self.read(32))

    def c7(self):
        v, shift = 0, 0
        for _ in range(6):
            v |= self.read(6) << shift
            shift += 6
            if not self.read(1):
                if v >> 32:
                    raise Invalid("c7")
                return v
        raise Invalid("c7")


def read_fields(b, t, g, m1, m2, m3):
    for i, name in enumerate(MAIN):
        if g & 1 and m1 >> i & 1:
            t[name] = b.read(16)
    for i, name in enumerate(SOURCE):
        if g & 2 and m2 >> i & 1:
            t[name] = b.guid() if name in GUIDS else b.read(16)
    for i, name in enumerate(AUTO):
        if g & 4 and m3 >> i & 1:
            t[name] = b.guid() if name in GUIDS else b.read(16)
    if g & 8:
        count = b.read(3)
        if count > 4:
            raise Invalid("effects")
        t["numEffects"] = count
        for i in range(count):
            if not b.read(1):
                continue
            e = t["effects"][i]
            mask = b.read(3)
            if mask & 1:
                e["playSetId"] = b.guid()
            if mask & 2:
                e["itemId"] = b.read(16)
            if mask & 4:
                e["paletteId"] = b.read(16)
            e["bounce"] = b.read(1)
            e["reverse"] = b.read(1)
            e["timer"] = b.read(4)


def read_metric_fields(b, m, mask):
    for i, (name, width) in enumerate(METRICS):
        if mask >> i & 1:
            m[name] = b.read(width)


def decode(data):
    """The datagram from its message type on: (whole, items, records)."""
    items, records = [], []
    if len(data) < 18 or data[0:2] != b"\xa0\x02" or data[16] != 1:
        return False, ["bad head"], records
    b = BitReader(data[18:])
    params = [default_record() for _ in range(16)]
    metrics = [default_metrics() for _ in range(16)]
    first = devices = slot = None
    try:
        while True:
            if b.left() == 0:
                return False, items, records
            pre = b.read(2)
            if pre == 0:
                num = b.c7()
                first, devices, slot = b.read(16), b.read(6) + 1, 0
                items.append("H %d %d %d" % (num, first, devices))
            elif pre == 1:
                if devices is None:
                    raise Invalid("slot before header")
                if not b.read(1):
                    items.append("-")
                    slot += 1
                    continue
                device = (first + slot % devices) & 0xFFFF
                rec = default_record()
                mode, x = b.read(2), b.read(4)
                text = "P%d %d" % (mode, x)
                if mode == 1:
                    read_fields(b, params[x], 15, 63, 63, 7)
                    src = params[x]
                elif mode == 3:
                    src = params[x]
                else:
                    if mode == 2:
                        s = b.read(4)
                        text += " %d" % s
                        params[s] = copy_record(params[x])
                        target = params[s]
                    else:
                        target = rec = copy_record(params[x])
                    g = b.read(4)
                    m1 = b.read(6) if g & 1 else 0
                    m2 = b.read(6) if g & 2 else 0
                    m3 = b.read(3) if g & 4 else 0
                    text += " g%d" % g
                    read_fields(b, target, g, m1, m2, m3)
                    src = target if mode == 2 else None
                if src is not None:
                    keep = rec["metrics"]
                    rec = copy_record(src)
                    rec["metrics"] = keep
                    for i in range(src["numEffects"], 4):
                        rec["effects"][i] = default_effect()
                for i in range(rec["numEffects"]):
                    mmode, mx = b.read(2), b.read(4)
                    text += " M%d %d" % (mmode, mx)
                    if mmode == 1:
                        read_metric_fields(b, metrics[mx], 63)
                        rec["metrics"][i] = dict(metrics[mx])
                    elif mmode == 3:
                        rec["metrics"][i] = dict(metrics[mx])
                    else:
                        if mmode == 2:
                            ms = b.read(4)
                            text += " %d" % ms
                            metrics[ms] = dict(metrics[mx])
                            mt = metrics[ms]
                        else:
                            mt = dict(metrics[mx])
                        read_metric_fields(b, mt, b.read(6))
                        rec["metrics"][i] = dict(mt)
                items.append(text)
                records.append(canonical(device, rec))
                slot += 1
            elif pre == 2:
                items.append("E")
                return b.left() < 8, items, records
            else:
                raise Invalid("preamble")
    except (Underflow, Invalid) as fault:
        items.append("fault %s" % fault)
        return False, items, records


class BitWriter:
    def __init__(self):
        self.bits = []
        # Whether a full field set is being written.
        self.full = False

    def put(self, v, n):
        self.bits += [(v >> i) & 1 for i in range(n)]

    def guid(self, g):
        for byte in g[0]:
            self.put(byte, 8)
        self.put(g[1], 32)

    def c7(self, v):
        while True:
            self.put(v & 63, 6)
            v >>= 6
            self.put(1 if v else 0, 1)
            if not v:
                return

    def packed(self):
        out = bytearray((len(self.bits) + 7) // 8)
        for i, bit in enumerate(self.bits):
            out[i // 8] |= bit << (i % 8)
        return bytes(out)


def random_guid(rnd):
    if rnd.random() < 0.2:
        return ([rnd.randrange(256)] + [0] * 5, NONE)
    return ([0, 0x1B, 0x21, 1, 2, rnd.randrange(3)], rnd.choice([0, 1, 7, 0xFFFFFFFE]))


def random_value(rnd, name):
    if name in GUIDS:
        return random_guid(rnd)
    return rnd.choice([0, 1, 2, 0xFFFF, rnd.randrange(65536)])


def random_metric(rnd, name, width):
    if name in ("active", "offset"):
        # 16.16 bits of NaN and both zeros as a sender makes them, and others.
        return rnd.choice([0, 0x00018000, 0xFFFE8000, 0x7FFFFFFF, 0x80000000, rnd.randrange(1 << 32)])
    return rnd.randrange(1 << width)


def write_fields(w, rnd, t, g, m1, m2, m3):
    for i, name in enumerate(MAIN):
        if g & 1 and m1 >> i & 1:
            t[name] = random_value(rnd, name)
            w.put(t[name], 16)
    for group, mask, names in ((2, m2, SOURCE), (4, m3, AUTO)):
        for i, name in enumerate(names):
            if g & group and mask >> i & 1:
                t[name] = random_value(rnd, name)
                w.guid(t[name]) if name in GUIDS else w.put(t[name], 16)
    if g & 8:
        count = rnd.randrange(5)
        w.put(count, 3)
        # An unchanged effect is the base's only where the base has one.
        base_count = 0 if w.full else t["numEffects"]
        t["numEffects"] = count
        for i in range(count):
            changed = 1 if i >= base_count else rnd.randrange(2)
            w.put(changed, 1)
            if not changed:
                continue
            e = t["effects"][i]
            mask = 7 if w.full or i >= base_count else rnd.randrange(8)
            w.put(mask, 3)
            if mask & 1:
                e["playSetId"] = random_guid(rnd)
                w.guid(e["playSetId"])
            for bit, name in ((2, "itemId"), (4, "paletteId")):
                if mask & bit:
                    e[name] = random_value(rnd, name)
                    w.put(e[name], 16)
            for name, width in (("bounce", 1), ("reverse", 1), ("timer", 4)):
                e[name] = rnd.randrange(1 << width)
                w.put(e[name], width)


def encode(rnd, sender):
    w = BitWriter()
    params = [default_record() for _ in range(16)]
    metrics = [default_metrics() for _ in range(16)]
    filled, mfilled = set(), set()
    records = []
    while len(w.bits) < 9000:
        first, devices = rnd.randrange(65536), rnd.randrange(1, 65)
        w.put(0, 2)
        w.c7(rnd.randrange(1, 300))
        w.put(first, 16)
        w.put(devices - 1, 6)
        for slot in range(rnd.randrange(1, 2 * devices + 1)):
            # A slot with its records takes at most about 1,700 bits.
            if len(w.bits) >= 9000:
                break
            w.put(1, 2)
            if rnd.random() < 0.3:
                w.put(0, 1)
                continue
            w.put(1, 1)
            device = (first + slot % devices) & 0xFFFF
            modes = [1] + ([0, 2, 3] if filled else [])
            mode = rnd.choice(modes)
            w.put(mode, 2)
            w.full = mode == 1
            if mode == 1:
                x = rnd.randrange(16)
                w.put(x, 4)
                params[x] = default_record()
                write_fields(w, rnd, params[x], 15, 63, 63, 7)
                filled.add(x)
                src = params[x]
            else:
                x = rnd.choice(sorted(filled))
                w.put(x, 4)
                if mode == 3:
                    src = params[x]
                else:
                    target = copy_record(params[x])
                    if mode == 2:
                        s = rnd.randrange(16)
                        w.put(s, 4)
                    g = rnd.randrange(1, 16)
                    m1 = rnd.randrange(1, 64) if g & 1 else 0
                    m2 = rnd.randrange(1, 64) if g & 2 else 0
                    m3 = rnd.randrange(1, 8) if g & 4 else 0
                    w.put(g, 4)
                    if g & 1:
                        w.put(m1, 6)
                    if g & 2:
                        w.put(m2, 6)
                    if g & 4:
                        w.put(m3, 3)
                    write_fields(w, rnd, target, g, m1, m2, m3)
                    if mode == 2:
                        params[s] = target
                        filled.add(s)
                    src = target
            rec = copy_record(src)
            for i in range(src["numEffects"], 4):
                rec["effects"][i] = default_effect()
            for i in range(rec["numEffects"]):
                mmode = rnd.choice([1] + ([0, 2, 3] if mfilled else []))
                w.put(mmode, 2)
                if mmode == 1:
                    mx = rnd.randrange(16)
                    w.put(mx, 4)
                    for name, width in METRICS:
                        metrics[mx][name] = random_metric(rnd, name, width)
                        w.put(metrics[mx][name], width)
                    mfilled.add(mx)
                    rec["metrics"][i] = dict(metrics[mx])
                    continue
                mx = rnd.choice(sorted(mfilled))
                w.put(mx, 4)
                if mmode == 3:
                    rec["metrics"][i] = dict(metrics[mx])
                    continue
                mt = dict(metrics[mx])
                if mmode == 2:
                    ms = rnd.randrange(16)
                    w.put(ms, 4)
                mask = rnd.randrange(64)
                w.put(mask, 6)
                for j, (name, width) in enumerate(METRICS):
                    if mask >> j & 1:
                        mt[name] = random_metric(rnd, name, width)
                        w.put(mt[name], width)
                if mmode == 2:
                    metrics[ms] = mt
                    mfilled.add(ms)
                rec["metrics"][i] = dict(mt)
            records.append(canonical(device, rec))
    w.put(2, 2)
    head = b"\xa0\x02" + sender + bytes([1, rnd.randrange(256)])
    return head + w.packed(), records


def main():
    if sys.argv[1] == "decode":
        for line in open(sys.argv[2]):
            if line.strip():
                whole, items, records = decode(bytes.fromhex(line.strip()))
                print(json.dumps({"complete": whole, "items": items, "records": records}))
    else:
        rnd = random.Random(int(sys.argv[2]))
        sender = bytes(range(14))
        for _ in range(int(sys.argv[3])):
            data, records = encode(rnd, sender)
            print(json.dumps({"hex": data.hex(), "records": records}))


if __name__ == "__main__":
    main()
