#!/usr/bin/env python3
"""Fake video routers for the router drivers' tests.

Each fake listens on one TCP address, takes one connection at a time and
answers in the router's text protocol as far as the drivers use it. What it
receives is printed as "RECV <ms> <hex>" (its own monotonic clock, so that
intervals are those the router saw); "ACCEPTED" marks a connection. Commands
come one a line on standard input:

  SEND <hex>     bytes to the connection, as they stand
  ROUTES <o>:<i> ...  a routing report of those routes (counted from 0)
  FLOOD <n>      n reports as fast as they go, output k of the k-th routed to
                 input k mod 10, then a last one routing output 0 to input 1
  CLOSE          the connection is dropped
  MUTE           from now on nothing is answered (a router gone silent)

The fake ends when its input ends, or after its time limit.

usage: fake_routers.py videohub|matrixpro ADDRESS PORT [LIMIT_S]
"""

import selectors
import socket
import sys
import time


def now_ms():
    return int(time.monotonic() * 1000)


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class FakeRouter:
    outputs = 12

    def __init__(self):
        self.routes = [0] * self.outputs
        self.conn = None
        self.pending = b""
        self.muted = False

    def send(self, data):
        if self.conn is not None and not self.muted:
            self.conn.sendall(data)

    def on_connect(self):
        pass

    def on_bytes(self, data):
        pass

    def report(self, routes):
        pass


class FakeVideohub(FakeRouter):
    """Blocks are a header line ending in ':', lines, and an empty line; each
    block taken is answered "ACK", a routing block with the routing that
    changed (an empty one, a query, with the whole routing)."""

    outputs = 288

    def on_connect(self):
        self.send(b"PROTOCOL PREAMBLE:\nVersion: 2.7\n\n")
        self.send(b"VIDEOHUB DEVICE:\nDevice present: true\nVideo outputs: %d\n\n" % self.outputs)

    def on_bytes(self, data):
        self.pending += data
        while b"\n\n" in self.pending:
            block, self.pending = self.pending.split(b"\n\n", 1)
            self.on_block(block.split(b"\n"))

    def on_block(self, lines):
        header = lines[0]
        self.send(b"ACK\n\n")
        if header != b"VIDEO OUTPUT ROUTING:":
            return
        changed = []
        for line in lines[1:]:
            parts = line.split()
            if len(parts) == 2 and all(p.isdigit() for p in parts):
                o, i = int(parts[0]), int(parts[1])
                if o < self.outputs:
                    self.routes[o] = i
                    changed.append(o)
        if not lines[1:]:
            changed = list(range(self.outputs))
        self.report([(o, self.routes[o]) for o in changed])

    def report(self, routes, split=False):
        body = b"".join(b"%d %d\n" % (o, i) for o, i in routes)
        if split:
            # The header in one segment, its lines in the next.
            self.send(b"VIDEO OUTPUT ROUTING:\n")
            time.sleep(0.2)
            self.send(body + b"\n")
        else:
            self.send(b"VIDEO OUTPUT ROUTING:\n" + body + b"\n")


class FakeMatrixPro(FakeRouter):
    """Commands end in "\\r": ties wait for a take, mutes and presets take
    effect at once, and the status request is answered with one status
    line per output, each ended by "\\r"."""

    outputs = 32

    def __init__(self):
        super().__init__()
        self.mutes = [False] * self.outputs
        self.tied = {}
        self.preset = 0

    def on_bytes(self, data):
        self.pending += data
        while b"\r" in self.pending:
            command, self.pending = self.pending.split(b"\r", 1)
            self.on_command(command.split())

    def on_command(self, words):
        if not words:
            return
        if words[0] == b"RTEMP" and len(words) == 3:
            self.tied[int(words[1]) - 1] = int(words[2])
        elif words[0] == b"TAKE":
            for o, i in self.tied.items():
                if 0 <= o < self.outputs:
                    self.routes[o] = i
            self.tied = {}
        elif words[0] == b"RGBMUTE" and len(words) == 3:
            o = int(words[1]) - 1
            if 0 <= o < self.outputs:
                self.mutes[o] = words[2] != b"0"
        elif words[0] == b"RPRST" and len(words) == 2:
            self.preset = int(words[1])
        elif words[0] == b"OSTAT":
            self.report([(o, self.routes[o]) for o in range(self.outputs)])

    def report(self, routes, split=False):
        for o, i in routes:
            mute = b"ON" if self.mutes[o] else b"OFF"
            self.send(b"Out[%d]: Video %d, PVideo %d, VRouted YES, RGBMute %s\r" % (o + 1, i, i, mute))


KINDS = {"videohub": FakeVideohub, "matrixpro": FakeMatrixPro}


def main():
    kind, address, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    limit = float(sys.argv[4]) if len(sys.argv) > 4 else 60.0
    router = KINDS[kind]()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(4)
    say("LISTENING %d" % listener.getsockname()[1])
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ, "listen")
    selector.register(sys.stdin, selectors.EVENT_READ, "input")
    end = time.monotonic() + limit
    while time.monotonic() < end:
        for key, _ in selector.select(timeout=0.05):
            if key.data == "listen":
                conn, _ = listener.accept()
                if router.conn is not None:
                    selector.unregister(router.conn)
                    router.conn.close()
                router.conn = conn
                router.pending = b""
                selector.register(conn, selectors.EVENT_READ, "conn")
                say("ACCEPTED")
                router.on_connect()
            elif key.data == "conn":
                try:
                    data = router.conn.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    selector.unregister(router.conn)
                    router.conn.close()
                    router.conn = None
                    say("CLOSED")
                    continue
                say("RECV %d %s" % (now_ms(), data.hex()))
                router.on_bytes(data)
            else:
                line = sys.stdin.readline()
                if not line:
                    return
                words = line.split()
                if not words:
                    continue
                if words[0] == "SEND":
                    router.send(bytes.fromhex(words[1]))
                elif words[0] == "ROUTES":
                    split = words[-1] == "SPLIT"
                    pairs = [w.split(":") for w in words[1:] if w != "SPLIT"]
                    router.report([(int(o), int(i)) for o, i in pairs], split)
                elif words[0] == "FLOOD":
                    for k in range(int(words[1])):
                        o = k % router.outputs
                        router.report([(o, k % 10)])
                    router.report([(0, 1)])
                elif words[0] == "CLOSE" and router.conn is not None:
                    selector.unregister(router.conn)
                    router.conn.close()
                    router.conn = None
                elif words[0] == "MUTE":
                    router.muted = True
                say("DONE " + words[0])


if __name__ == "__main__":
    main()
