#!/usr/bin/python3
# A media server for the HTTP client's tests, on 127.0.0.1 and a port the
# system picks. It answers each path as the test tells it on standard input,
# one JSON object a line: {"path": ..., "answer": {...}}, where the answer is
#   {"status": n, "body_hex": hexadecimal bytes, "headers": {name: value}}
#   {"silent": true}   read the request, never answer, hold the connection
#   {"close": true}    read the request, close without a word
#   {"stream": true}   a 200 whose body never ends
# and acknowledges each with {"event": "set"}. Paths it was not told of get
# a 404. Every request is reported as {"event": "request", "path": ...,
# "headers": [[name, value], ...]} before it is answered, each answer with a
# body as {"event": "answered", "path": ..., "sha1": hexadecimal digest}, a
# stream that ends as {"event": "stream-ended", "path": ..., "sent": bytes}.
# Standard input closing ends it.

import hashlib
import http.server
import json
import sys
import threading

answers = {}
lock = threading.Lock()
# The longest a silent answer holds its connection, so no thread outlives a test.
SILENT_LIMIT_S = 60


def report(event):
    with lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        # Taken before the request is reported: a test that sees the request
        # may change the answer for the next one.
        with lock:
            answer = answers.get(self.path, {"status": 404})
        report({"event": "request", "path": self.path, "headers": [[k, v] for k, v in self.headers.items()]})
        if answer.get("silent"):
            self.connection.settimeout(SILENT_LIMIT_S)
            try:
                self.connection.recv(1)
            except OSError:
                pass
            self.close_connection = True
            return
        if answer.get("close"):
            self.close_connection = True
            return
        if answer.get("stream"):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            chunk = b"x" * 65536
            sent = 0
            try:
                while True:
                    self.wfile.write(chunk)
                    sent += len(chunk)
            except OSError:
                pass
            report({"event": "stream-ended", "path": self.path, "sent": sent})
            self.close_connection = True
            return
        body = bytes.fromhex(answer.get("body_hex", ""))
        self.send_response(answer.get("status", 200))
        for name, value in answer.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        report({"event": "answered", "path": self.path, "sha1": hashlib.sha1(body).hexdigest()})
        self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # Room for a benchmark's 200 connections at once: the default backlog of
    # 5 drops their SYNs, each retried a second later.
    request_queue_size = 256


def main():
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    report({"event": "port", "port": server.server_address[1]})
    for line in sys.stdin:
        if not line.strip():
            continue
        command = json.loads(line)
        with lock:
            answers[command["path"]] = command["answer"]
        report({"event": "set", "path": command["path"]})


main()
