#!/usr/bin/env python3
"""A tiny picture server for the demo, on 127.0.0.1 only.

It answers plain GET requests, both as an origin server and as an HTTP proxy
(absolute-form request lines), with the file of its folder whose name is the
last element of the requested path. Everything else gets 404. It writes the
port it listens on to the file named by its second argument."""
import http.server
import mimetypes
import os
import sys
import urllib.parse


class PictureHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder = "."

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        name = os.path.basename(urllib.parse.unquote(path))
        file = os.path.join(self.folder, name)
        if not name or not os.path.isfile(file):
            body = b"not found\n"
            self.send_response(404)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        with open(file, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", mimetypes.guess_type(name)[0] or "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    PictureHandler.folder = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PictureHandler)
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(sys.argv[2] + ".tmp", sys.argv[2])
    server.serve_forever()


if __name__ == "__main__":
    main()
