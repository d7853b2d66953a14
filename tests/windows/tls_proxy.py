"""An HTTPS picture server and a CONNECT proxy in front of it, both on
127.0.0.1, for the Windows tests (tests/windows/whole_job_test.py).

  tls_proxy.py PICTURES CERT KEY PORT_FILE

The server hands out the files of PICTURES with the certificate CERT; the
proxy, whose port is written to PORT_FILE, tunnels every CONNECT to it
whatever host was asked for."""
import http.server, os, socket, ssl, sys, threading, socketserver

pictures, cert, key, port_file = sys.argv[1:5]

class Pictures(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=pictures, **k)
    def log_message(self, *a):
        pass

https = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pictures)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
https.socket = context.wrap_socket(https.socket, server_side=True)
threading.Thread(target=https.serve_forever, daemon=True).start()

def pipe(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    finally:
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

class Proxy(socketserver.BaseRequestHandler):
    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.request.recv(4096)
            if not chunk:
                return
            head += chunk
        if not head.startswith(b"CONNECT "):
            self.request.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.create_connection(("127.0.0.1", https.server_address[1]))
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        t = threading.Thread(target=pipe, args=(upstream, self.request), daemon=True)
        t.start()
        pipe(self.request, upstream)
        t.join()

class ThreadingTCP(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

proxy = ThreadingTCP(("127.0.0.1", 0), Proxy)
with open(port_file + ".tmp", "w") as f:
    f.write(str(proxy.server_address[1]))
os.replace(port_file + ".tmp", port_file)
proxy.serve_forever()
