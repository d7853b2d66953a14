#!/usr/bin/env python3
"""The picture server of the whole-job benchmark, on 127.0.0.1 only.

Answers GET requests in origin form and in absolute form (as an HTTP proxy is
asked), with HTTP/1.1 keep-alive, with the picture of its folder whose name is
the last element of the requested path, each after a fixed delay that stands
for the latency of a real image host. Every picture is read into memory at
start, so serving costs no disk access. Two control addresses, asked in origin
form and answered at once: /_stats gives the number of pictures served since
the last /_reset as JSON; /_reset sets it to zero.

Usage: picture_server.py FOLDER PORT_FILE [--delay-ms N]
The port it listens on is written to PORT_FILE once it accepts connections.
"""
import argparse
import http.server
import json
import os
import socket
import threading
import time
import urllib.parse

TYPES = {".png": "image/png", ".jpg": "image/jpeg", ".gif": "image/gif"}


class State:
    pictures = {}
    delay = 0.05
    lock = threading.Lock()
    served = 0
    missing = 0


class PictureHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        # Headers and body go out in one write, and small tails must not wait
        # for the client's delayed acknowledgement.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def answer(self, status, content_type, body):
        head = (f"HTTP/1.1 {status} {'OK' if status == 200 else 'Not Found'}\r\n"
                f"Content-Type: {content_type}\r\nContent-Length: {len(body)}\r\n\r\n").encode()
        self.wfile.write(head + body)

    def do_GET(self):
        target = self.path
        if target == "/_stats":
            with State.lock:
                body = json.dumps({"served": State.served, "missing": State.missing}).encode()
            return self.answer(200, "application/json", body)
        if target == "/_reset":
            with State.lock:
                State.served = State.missing = 0
            return self.answer(200, "application/json", b"{}")
        name = os.path.basename(urllib.parse.unquote(urllib.parse.urlsplit(target).path))
        body = State.pictures.get(name)
        time.sleep(State.delay)
        with State.lock:
            if body is None:
                State.missing += 1
            else:
                State.served += 1
        if body is None:
            return self.answer(404, "text/plain", b"not found\n")
        self.answer(200, TYPES.get(os.path.splitext(name)[1], "application/octet-stream"), body)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("port_file")
    parser.add_argument("--delay-ms", type=float, default=50)
    args = parser.parse_args()
    State.delay = args.delay_ms / 1000
    for name in os.listdir(args.folder):
        with open(os.path.join(args.folder, name), "rb") as f:
            State.pictures[name] = f.read()
    server = Server(("127.0.0.1", 0), PictureHandler)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
