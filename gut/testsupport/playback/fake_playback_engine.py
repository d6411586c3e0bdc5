#!/usr/bin/env python3
"""A fake playback engine: sends playback feedback (LAN type 0xA003) by
multicast, as engines on the LAN do, for one or more engine identities, each
from an address of its own. Written from the message's description alone.

Arguments: the session port, then one "address=guid" per engine, the guid as
its 28 hexadecimal digits (node type and index as 32-bit big-endian words,
then the six device id bytes).

Commands, one a line on standard input:
  record ENGINE NODE:SERIAL FLAGS CUE MARKCUE VALUE [ID/KIND/ELAPSED/TOTAL ...]
      adds a playback record (marker 0) to the engine's next datagram; NODE is
      12 hex digits, SERIAL decimal, FLAGS, CUE, MARKCUE and VALUE hex, each
      fade four decimal numbers
  raw ENGINE HEX        adds bytes as they stand
  end ENGINE MARKER     adds the marker byte (hex) and sends the datagram
  quit
After each "end" it prints "sent ENGINE" and the body in hex."""

import socket
import struct
import sys

FEEDBACK_TYPE = 0xA003
GROUP_OFFSET = 3


def multicast_base(port):
    return (port * 256 - 0x11000000) & 0xFFFFFFFF


def main():
    port = int(sys.argv[1])
    group = socket.inet_ntoa(struct.pack(">I", multicast_base(port) + GROUP_OFFSET))
    engines = []
    for spec in sys.argv[2:]:
        address, guid = spec.split("=")
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((address, 0))
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        engines.append({"socket": sock, "guid": bytes.fromhex(guid), "body": bytearray()})
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        engine = engines[int(words[1])]
        if words[0] == "record":
            node, serial = words[2].split(":")
            flags, cue, mark, value = (int(w, 16) for w in words[3:7])
            fades = [tuple(int(x) for x in f.split("/")) for f in words[7:]]
            record = bytes([0]) + bytes.fromhex(node) + struct.pack(">IIHHII", int(serial), flags, cue, mark,
                                                                    value, len(fades))
            for fade in fades:
                record += struct.pack(">HHII", *fade)
            engine["body"] += record
        elif words[0] == "raw":
            engine["body"] += bytes.fromhex(words[2])
        elif words[0] == "end":
            engine["body"].append(int(words[2], 16))
            message = struct.pack(">H", FEEDBACK_TYPE) + engine["guid"] + bytes(engine["body"])
            engine["socket"].sendto(message, (group, port))
            print("sent", words[1], engine["body"].hex(), flush=True)
            engine["body"] = bytearray()
    return 0


if __name__ == "__main__":
    sys.exit(main())
