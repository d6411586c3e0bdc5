#!/usr/bin/env python3
"""An E1.31 (sACN) receiver for the tests, written from the packet layout
alone. It joins one universe's multicast group, takes every packet for a
while, checks each one's layout and how the per-channel priority packets
(start code 0xDD) interleave with the levels (start code 0), and writes
one JSON line:

  {"dmx": N, "priority": M, "priority_gaps_ms": [...], "errors": [...]}

  acn_receiver.py GROUP INTERFACE UNIVERSE SECONDS PERIOD_MS TOLERANCE_MS

The checks: one sequence counter for both kinds, each packet one more than
the last; a priority packet only straight after a levels packet of the same
frame (its sequence one less); the priority packets PERIOD_MS apart, within
TOLERANCE_MS, as this receiver's clock saw them.
"""

import json
import socket
import struct
import sys
import time

PORT = 5568
ACN_ID = b"ASC-E1.17\x00\x00\x00"
ROOT_VECTOR = 0x00000004
FRAMING_VECTOR = 0x00000002
DMP_VECTOR = 0x02
HEADER = 126  # through the start code


def layout_errors(p, universe):
    """What in the packet breaks the layout; empty when it is whole."""
    errors = []
    if len(p) < HEADER or len(p) > HEADER + 512:
        return ["size %d" % len(p)]
    preamble, postamble = struct.unpack_from(">HH", p, 0)
    if preamble != 0x0010 or postamble != 0:
        errors.append("preamble %04x postamble %04x" % (preamble, postamble))
    if p[4:16] != ACN_ID:
        errors.append("packet identifier")

    def pdu(at, what):
        flags_length, = struct.unpack_from(">H", p, at)
        if flags_length >> 12 != 0x7 or flags_length & 0x0FFF != len(p) - at:
            errors.append("%s flags and length %04x" % (what, flags_length))

    pdu(16, "root")
    if struct.unpack_from(">I", p, 18)[0] != ROOT_VECTOR:
        errors.append("root vector")
    pdu(38, "framing")
    if struct.unpack_from(">I", p, 40)[0] != FRAMING_VECTOR:
        errors.append("framing vector")
    if struct.unpack_from(">H", p, 113)[0] != universe:
        errors.append("universe")
    pdu(115, "DMP")
    vector, address_type, first, increment, count = struct.unpack_from(">BBHHH", p, 117)
    if vector != DMP_VECTOR or address_type != 0xA1 or first != 0 or increment != 1:
        errors.append("DMP header")
    if count != len(p) - 125:
        errors.append("property count %d" % count)
    if p[125] not in (0x00, 0xDD):
        errors.append("start code %02x" % p[125])
    if p[125] == 0xDD and any(v > 200 for v in p[126:]):
        errors.append("a priority above 200")
    return errors


def main():
    group, interface, universe = sys.argv[1], sys.argv[2], int(sys.argv[3])
    seconds, period, tolerance = float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.bind(("", PORT))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton(group) + socket.inet_aton(interface))
    print(json.dumps({"ready": True}), flush=True)

    packets = []  # (receive time in ms, sequence, start code)
    errors = []
    end = time.monotonic() + seconds
    while len(packets) < 100000:
        left = end - time.monotonic()
        if left <= 0:
            break
        s.settimeout(left)
        try:
            p = s.recv(2048)
        except socket.timeout:
            break
        at = time.monotonic() * 1000.0
        problems = layout_errors(p, universe)
        if problems:
            errors.append("packet %d: %s" % (len(packets), ", ".join(problems)))
            continue
        packets.append((at, p[111], p[125]))

    for i in range(1, len(packets)):
        _, sequence, start = packets[i]
        _, before, before_start = packets[i - 1]
        if sequence != (before + 1) & 0xFF:
            errors.append("packet %d: sequence %d after %d" % (i, sequence, before))
        if start == 0xDD and before_start != 0x00:
            errors.append("packet %d: a priority packet not after a levels packet" % i)
    priority_times = [at for at, _, start in packets if start == 0xDD]
    gaps = [round(b - a, 1) for a, b in zip(priority_times, priority_times[1:])]
    for i, gap in enumerate(gaps):
        if abs(gap - period) > tolerance:
            errors.append("priority gap %d: %.1f ms" % (i, gap))
    print(json.dumps({
        "dmx": sum(1 for _, _, start in packets if start == 0x00),
        "priority": len(priority_times),
        "priority_gaps_ms": gaps,
        "errors": errors[:20],
    }), flush=True)


if __name__ == "__main__":
    main()
