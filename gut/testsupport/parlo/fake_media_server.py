#!/usr/bin/env python3
"""A fake CITP media server for the stack's tests, written from the CITP
standard's field layout: it announces itself with PINF PLoc datagrams,
accepts the console's TCP connections, reports every whole message it
receives and sends what the test asks for.

Commands come one JSON object a line on standard input; events go out one
JSON object a line on standard output. Every command is answered by a
{"event": "done", "op": ..., "started": monotonic seconds} line once
carried out, with the time it was begun.

  {"op": "listen"}                       -> {"event": "listening", "port": p}
  {"op": "ploc", "port": p, "type": t, "name": n, "state": s,
   "count": c, "interval": seconds, "group": g, "to": ip}
  {"op": "sinf", "conn": c, "minor": m, "product": name, "types": t,
   "layers": [text, ...]}                  types (1.2) default 0x0001, one
                                          layer "ArtNet/0/0/1" by default
  {"op": "send", "conn": c, "hex": bytes}
  {"op": "datagram", "to": ip, "port": p, "hex": bytes}
  {"op": "spoof", "from": ip, "to": ip, "port": p, "hex": bytes}
                                          a datagram from an address no host has
  {"op": "hear", "interface": ip}        join the discovery group: every
                                          datagram on it as {"event": "heard",
                                          "sender": ip, "hex": bytes, "time": t}
  {"op": "close", "conn": c}
  {"op": "answer", "conn": c, "libraries": n, "sublibraries": n,
   "elements": n, "silent": bool}     answer GELI with ELIn, GEIn with MEIn,
                                          GELT with ELTh and GETh with EThn
                                          (the image "abc")

Events besides: {"event": "accepted", "conn": c, "port": local port,
"peer": ip, "peerPort": p}, {"event": "message", "conn": c, "content": t,
"cookie": k, "hex": bytes, "time": monotonic seconds}, {"event": "closed",
"conn": c, "time": monotonic seconds}, {"event": "ploc-sent", "port": p,
"remaining": n, "time": monotonic seconds}.
"""

import json
import selectors
import socket
import struct
import sys
import time

CITP_PORT = 4809


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def ucs1(text):
    return text.encode("latin-1") + b"\0"


def ucs2(text):
    return text.encode("utf-16-le") + b"\0\0"


def citp(content_type, body):
    """The CITP header: cookie, version 1.0, request index, message size,
    part count 1, part 0, content type; then the body."""
    size = 20 + len(body)
    return b"CITP" + struct.pack("<BBHIHH", 1, 0, 0, size, 1, 0) + content_type + body


def msex(minor, cookie, body):
    return citp(b"MSEX", struct.pack("<BB", 1, minor) + cookie + body)


def ploc(port, kind, name, state):
    return citp(b"PINF", b"PLoc" + struct.pack("<H", port) + ucs1(kind) + ucs1(name) + ucs1(state))


def sinf(minor, product, types=0x0001, layer_texts=("ArtNet/0/0/1",)):
    layers = struct.pack("<B", len(layer_texts)) + b"".join(ucs1(text) for text in layer_texts)
    if minor < 2:
        return msex(minor, b"SInf", ucs2(product) + struct.pack("<BB", 1, 0) + layers)
    body = b"5e0e1a4c-7c63-4f6b-9c1d-2b8e5a7f0c11"
    body += ucs2(product) + struct.pack("<BBB", 1, 0, 0)
    body += struct.pack("<BHHH", 3, 0x0100, 0x0101, 0x0102)
    body += struct.pack("<H", types)
    body += struct.pack("<B", 1) + b"JPEG"
    body += struct.pack("<B", 0)
    return msex(minor, b"SInf", body + layers)


def library_id(level, a=0, b=0, c=0):
    return struct.pack("<BBBB", level, a, b, c)


class Answers:
    """Replies to element requests at MSEX 1.2: a tree of `libraries` root
    libraries with `sublibraries` each, every library holding `elements`
    media."""

    def __init__(self, libraries, sublibraries, elements, silent):
        self.libraries = libraries
        self.sublibraries = sublibraries
        self.elements = elements
        self.silent = silent
        # A reply depends on the request's version, cookie and body only:
        # kept, so that a benchmark's repeated rounds time the console's
        # side, not this script building the same bytes again.
        self.made = {}

    def reply(self, message):
        key = message[20:]
        if key not in self.made:
            self.made[key] = self.build(message)
        return self.made[key]

    def build(self, message):
        cookie = message[22:26]
        body = message[26:]
        if self.silent:
            return None
        if cookie == b"GELI":
            kind = body[0]
            parent = body[1:5]
            count = self.libraries if parent == library_id(0) else self.sublibraries
            if parent != library_id(0) and parent[0] != 1:
                count = 0
            entries = b""
            for number in range(count):
                if parent == library_id(0):
                    ident = library_id(1, number)
                    subs = self.sublibraries
                else:
                    ident = library_id(2, parent[1], number)
                    subs = 0
                entries += ident + struct.pack("<IBB", number, 0, 255) + ucs2("Lib %d" % number)
                entries += struct.pack("<HH", subs, self.elements)
            return msex(2, b"ELIn", struct.pack("<BH", kind, count) + entries)
        if cookie == b"GEIn":
            ident = body[1:5]
            count = self.elements
            entries = b""
            for number in range(count):
                entries += struct.pack("<BIBB", number, number, 0, 255) + ucs2("Clip %d" % number)
                entries += struct.pack("<QHHIB", 1, 1920, 1080, 1000, 25)
            return msex(2, b"MEIn", ident + struct.pack("<H", count) + entries)
        image = b"abc"
        if cookie == b"GELT":
            # Format, width, height, flags, type, count, then the ids.
            kind = body[9]
            ident = body[12:16]
            return msex(2, b"ELTh", struct.pack("<B", kind) + ident + b"JPEG" +
                        struct.pack("<HHH", 64, 48, len(image)) + image)
        if cookie == b"GETh":
            # Format, width, height, flags, type, library, count, numbers.
            kind = body[9]
            ident = body[10:14]
            element = body[16]
            return msex(2, b"EThn", struct.pack("<B", kind) + ident + struct.pack("<B", element) + b"JPEG" +
                        struct.pack("<HHH", 64, 48, len(image)) + image)
        return None


class Connection:
    def __init__(self, number, sock):
        self.number = number
        self.sock = sock
        self.buffer = b""
        self.answers = None


class Fake:
    def __init__(self):
        self.selector = selectors.DefaultSelector()
        self.connections = {}
        self.next_connection = 1
        self.timers = []
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)
        self.selector.register(sys.stdin, selectors.EVENT_READ, ("stdin", None))
        self.stdin_buffer = b""

    def listen(self):
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("0.0.0.0", 0))
        server.listen(16)
        server.setblocking(False)
        self.selector.register(server, selectors.EVENT_READ, ("server", server))
        emit(event="listening", port=server.getsockname()[1])

    def accept(self, server):
        sock, peer = server.accept()
        sock.setblocking(True)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        number = self.next_connection
        self.next_connection += 1
        connection = Connection(number, sock)
        self.connections[number] = connection
        self.selector.register(sock, selectors.EVENT_READ, ("connection", connection))
        emit(event="accepted", time=time.monotonic(), conn=number, port=sock.getsockname()[1], peer=peer[0], peerPort=peer[1])

    def receive(self, connection):
        try:
            data = connection.sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.drop(connection)
            return
        connection.buffer += data
        # Whole messages by the header's MessageSize at offset 8.
        while len(connection.buffer) >= 20:
            size = struct.unpack_from("<I", connection.buffer, 8)[0]
            if size < 20 or len(connection.buffer) < size:
                break
            message, connection.buffer = connection.buffer[:size], connection.buffer[size:]
            content = message[16:20]
            cookie = message[22:26] if content == b"MSEX" else message[20:24]
            emit(event="message", conn=connection.number, content=content.decode("latin-1"),
                 cookie=cookie.decode("latin-1"), hex=message.hex(), time=time.monotonic())
            if connection.answers is not None:
                reply = connection.answers.reply(message)
                if reply is not None:
                    connection.sock.sendall(reply)

    def drop(self, connection):
        self.selector.unregister(connection.sock)
        connection.sock.close()
        del self.connections[connection.number]
        emit(event="closed", conn=connection.number, time=time.monotonic())

    def send_plocs(self, command, remaining):
        message = ploc(command["port"], command.get("type", "MediaServer"), command.get("name", "Fake"),
                       command.get("state", "Running"))
        group = command.get("group", "224.0.0.180")
        if "from" in command:
            self.udp.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(command["from"]))
        self.udp.sendto(message, (command.get("to", group), CITP_PORT))
        emit(event="ploc-sent", port=command["port"], remaining=remaining - 1, time=time.monotonic())
        if remaining > 1:
            when = time.monotonic() + command.get("interval", 1.0)
            self.timers.append((when, lambda: self.send_plocs(command, remaining - 1)))

    def spoof(self, command):
        payload = bytes.fromhex(command["hex"])
        length = 8 + len(payload)
        udp = struct.pack("!HHHH", CITP_PORT, command.get("port", CITP_PORT), length, 0) + payload
        # The kernel fills in the checksum and identification of the IPv4 header.
        header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + length, 0, 0x4000, 64, socket.IPPROTO_UDP, 0,
                             socket.inet_aton(command["from"]), socket.inet_aton(command["to"]))
        raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
        raw.sendto(header + udp, (command["to"], 0))
        raw.close()

    def hear(self, interface):
        group = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        group.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        group.bind(("0.0.0.0", CITP_PORT))
        membership = socket.inet_aton("224.0.0.180") + socket.inet_aton(interface)
        group.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
        self.selector.register(group, selectors.EVENT_READ, ("group", group))

    def command(self, line):
        command = json.loads(line)
        op = command["op"]
        started = time.monotonic()
        if op == "listen":
            self.listen()
        elif op == "ploc":
            self.send_plocs(command, command.get("count", 1))
        elif op == "sinf":
            self.connections[command["conn"]].sock.sendall(
                sinf(command["minor"], command["product"], command.get("types", 0x0001),
                     command.get("layers", ["ArtNet/0/0/1"])))
        elif op == "send":
            self.connections[command["conn"]].sock.sendall(bytes.fromhex(command["hex"]))
        elif op == "datagram":
            self.udp.sendto(bytes.fromhex(command["hex"]), (command["to"], command.get("port", CITP_PORT)))
        elif op == "hear":
            self.hear(command["interface"])
        elif op == "spoof":
            self.spoof(command)
        elif op == "close":
            connection = self.connections.get(command["conn"])
            if connection:
                self.drop(connection)
        elif op == "answer":
            self.connections[command["conn"]].answers = Answers(
                command.get("libraries", 0), command.get("sublibraries", 0), command.get("elements", 0),
                command.get("silent", False))
        emit(event="done", op=op, started=started)

    def run(self):
        while True:
            now = time.monotonic()
            due = [timer for timer in self.timers if timer[0] <= now]
            self.timers = [timer for timer in self.timers if timer[0] > now]
            for _, action in due:
                action()
            wait = min([timer[0] for timer in self.timers], default=now + 1.0) - now
            for key, _ in self.selector.select(max(0.0, min(wait, 1.0))):
                kind, item = key.data
                if kind == "stdin":
                    data = sys.stdin.buffer.read1(65536)
                    if not data:
                        return
                    self.stdin_buffer += data
                    while b"\n" in self.stdin_buffer:
                        line, self.stdin_buffer = self.stdin_buffer.split(b"\n", 1)
                        if line.strip():
                            self.command(line)
                elif kind == "group":
                    data, sender = item.recvfrom(65536)
                    emit(event="heard", sender=sender[0], hex=data.hex(), time=time.monotonic())
                elif kind == "server":
                    self.accept(item)
                else:
                    self.receive(item)


if __name__ == "__main__":
    Fake().run()
