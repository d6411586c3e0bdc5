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

The kumo fake is an HTTP server instead (see FakeKumo): it prints
"REQUEST <ms> <method> <target>" and, for a form, "FORM <name hex> <value hex>"
per field; its commands are ROUTES <d>:<s> ... (sources of destinations,
numbered from 1) and STATUS <code> (every later answer has that status).

usage: fake_routers.py videohub|matrixpro|matrixpro2|gvnative|lightware|kumo
       ADDRESS PORT [LIMIT_S]
"""

import http.server
import threading
import urllib.parse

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


class FakeMatrixPro2(FakeRouter):
    """Commands end in an empty line: a crosspoint command "x l<level>" of
    input and output pairs, answered with one "x l<level> <input> <output>"
    line per crosspoint taken, and the query "s l<level>", answered with
    every output's crosspoint. Pings are taken and not answered."""

    outputs = 32

    def on_bytes(self, data):
        self.pending += data
        while b"\n\n" in self.pending:
            command, self.pending = self.pending.split(b"\n\n", 1)
            self.on_command(command.split())

    def on_command(self, words):
        if len(words) < 2 or not words[1].startswith(b"l"):
            return
        level = int(words[1][1:])
        if words[0] == b"x":
            numbers = [int(w) for w in words[2:]]
            taken = []
            for i, o in zip(numbers[0::2], numbers[1::2]):
                if 0 <= o < self.outputs:
                    self.routes[o] = i
                    taken.append(o)
            self.report([(o, self.routes[o]) for o in taken], level)
        elif words[0] == b"s":
            self.report([(o, self.routes[o]) for o in range(self.outputs)], level)

    def report(self, routes, split=False, level=1):
        self.send(b"".join(b"x l%d %d %d\n" % (level, i, o) for o, i in routes))


class FakeGVNative(FakeRouter):
    """Takes messages of 32-bit big-endian words and answers nothing: the
    driver never reads an answer. What it received is in its RECV lines."""


class FakeLightware(FakeRouter):
    """Braced commands on lines: "{i@o}" routes, "{#o}" and "{+o}" mute and
    unmute, "{%n}" recalls a preset; "{VC}{VM}" is answered with the "(ALL"
    and "(MUT" lists of every output. Outputs are numbered from 1."""

    outputs = 16

    def __init__(self):
        super().__init__()
        self.mutes = [0] * self.outputs
        self.preset = 0

    def on_bytes(self, data):
        self.pending += data
        while b"\n" in self.pending:
            line, self.pending = self.pending.split(b"\n", 1)
            for command in line.replace(b"}", b"").split(b"{")[1:]:
                self.on_command(command)

    def on_command(self, command):
        if command in (b"VC", b"VM"):
            if command == b"VC":
                self.send(b"(ALL " + b" ".join(b"%02d" % i for i in self.routes) + b")\r\n")
            else:
                self.send(b"(MUT " + b" ".join(b"%d" % m for m in self.mutes) + b")\r\n")
        elif b"@" in command:
            i, o = command.split(b"@")
            if 1 <= int(o) <= self.outputs:
                self.routes[int(o) - 1] = int(i)
                self.send(b"(O%02d I%02d)\r\n" % (int(o), int(i)))
        elif command[:1] in (b"#", b"+"):
            o = int(command[1:])
            if 1 <= o <= self.outputs:
                self.mutes[o - 1] = 1 if command[:1] == b"#" else 0
                self.send(b"(%dMT%02d)\r\n" % (self.mutes[o - 1], o))
        elif command[:1] == b"%":
            self.preset = int(command[1:])
            self.send(b"(LPR%02d)\r\n" % self.preset)

    def report(self, routes, split=False):
        for o, i in routes:
            self.routes[o] = i
            self.send(b"(O%02d I%02d)\r\n" % (o + 1, i))


class FakeKumo:
    """The options resource over HTTP/1.1 with keep-alive: a form POST of
    paramName and newValue sets a parameter (a destination's status routes
    it); a GET with action=get and a paramid answers that parameter as JSON
    of its name and value."""

    def __init__(self, address, port):
        self.params = {}
        self.status = 200
        self.lock = threading.Lock()
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def answer(self, body):
                with fake.lock:
                    status = fake.status
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                say("REQUEST %d GET %s" % (now_ms(), self.path))
                url = urllib.parse.urlsplit(self.path)
                query = urllib.parse.parse_qs(url.query)
                name = query.get("paramid", [""])[0]
                with fake.lock:
                    value = fake.params.get(name, "0")
                if url.path != "/options" or query.get("action") != ["get"]:
                    self.answer(b"{}")
                    return
                self.answer(('{"name":"%s","value":"%s"}' % (name, value)).encode())

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                say("REQUEST %d POST %s %s" % (now_ms(), self.path, self.headers.get("Connection", "")))
                form = urllib.parse.parse_qs(body.decode("latin-1"), keep_blank_values=True)
                names = form.get("paramName", [])
                values = form.get("newValue", [])
                for name, value in zip(names, values):
                    say("FORM %s %s" % (name.encode().hex(), value.encode().hex()))
                    with fake.lock:
                        fake.params[name] = value
                self.answer(b'{"result":"ok"}')

        self.server = http.server.ThreadingHTTPServer((address, port), Handler)
        self.server.daemon_threads = True

    def serve(self, limit):
        say("LISTENING %d" % self.server.server_address[1])
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        end = time.monotonic() + limit
        selector = selectors.DefaultSelector()
        selector.register(sys.stdin, selectors.EVENT_READ)
        while time.monotonic() < end:
            if not selector.select(timeout=0.05):
                continue
            line = sys.stdin.readline()
            if not line:
                break
            words = line.split()
            if not words:
                continue
            if words[0] == "ROUTES":
                with self.lock:
                    for pair in words[1:]:
                        d, src = pair.split(":")
                        self.params["eParamID_XPT_Destination%s_Status" % d] = src
            elif words[0] == "STATUS":
                with self.lock:
                    self.status = int(words[1])
            say("DONE " + words[0])
        self.server.shutdown()


KINDS = {
    "videohub": FakeVideohub,
    "matrixpro": FakeMatrixPro,
    "matrixpro2": FakeMatrixPro2,
    "gvnative": FakeGVNative,
    "lightware": FakeLightware,
}


def main():
    kind, address, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    limit = float(sys.argv[4]) if len(sys.argv) > 4 else 60.0
    if kind == "kumo":
        FakeKumo(address, port).serve(limit)
        return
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
