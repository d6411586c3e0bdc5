#!/usr/bin/env python3
"""A node of the LAN written from the description of LAN message 0xA004
(remote DMX state, TCP only), standing in for another implementation.

Arguments: the server's IPv4 address and TCP port, the address to speak
from, the sender's 14-byte guid in hexadecimal and the logical node to ask
for. Each case goes on a connection of its own; a line per case says what
came back: "<case> reply <hex of the first bytes> <length>" or
"<case> none" when nothing came within the time.
"""

import socket
import struct
import sys

MESSAGE_TYPE = 0xA004
UNIVERSE_BYTES = 4 + 512 * 10


def frame(body):
    # The LAN framework puts a 32-bit big-endian length before each message.
    return struct.pack(">I", len(body)) + body


def request(guid, command, node, output, state=b""):
    return struct.pack(">H", MESSAGE_TYPE) + guid + struct.pack(">BIH", command, node, output) + state


def exchange(server, source, data, wait):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((source, 0))
        s.settimeout(wait)
        s.connect(server)
        s.sendall(data)
        try:
            head = s.recv(4, socket.MSG_WAITALL)
        except socket.timeout:
            return None
        if len(head) < 4:
            return None
        (length,) = struct.unpack(">I", head)
        body = b""
        while len(body) < length:
            chunk = s.recv(length - len(body))
            if not chunk:
                break
            body += chunk
        return head + body


def universe():
    # Two channels in use: channel 0 on the engine at 255, channel 1 with
    # source byte 5, which a reader shows as "?".
    channels = [struct.pack(">BiBBBBB", 0, -1, 255, 0, 0, 0, 0), struct.pack(">BiBBBBB", 5, 7, 1, 2, 3, 4, 5)]
    channels += [struct.pack(">BiBBBBB", 6, -1, 0, 0, 0, 0, 0)] * 510
    return struct.pack(">I", 2) + b"".join(channels)


def main():
    server = (sys.argv[1], int(sys.argv[2]))
    source = sys.argv[3]
    guid = bytes.fromhex(sys.argv[4])
    node = int(sys.argv[5])
    get = request(guid, 0, node, 2)
    cases = [
        ("get", frame(get), 2.0),
        ("truncated", frame(get[:-2]), 0.5),
        ("oversized", frame(get + b"\0\0"), 0.5),
        ("command2", frame(request(guid, 2, node, 2)), 0.5),
        ("set", frame(request(guid, 1, node, 2, universe())), 2.0),
        ("overfull", frame(request(guid, 1, node, 2, struct.pack(">I", 513) + universe()[4:])), 0.5),
    ]
    for name, data, wait in cases:
        reply = exchange(server, source, data, wait)
        if reply is None:
            print(name, "none", flush=True)
        else:
            print(name, "reply", reply[:6].hex(), len(reply), flush=True)


if __name__ == "__main__":
    main()
