# A recording HTTP(S) server for the tests of the request layer, run with Debian's Python.
#
#   webpeer.py [--tls CERT KEY] [--quiet] [--full-backlog]
#
# Prints its port (127.0.0.1, chosen by the system) first, then (unless --quiet) one JSON
# line per request:
# {"method", "path", "headers": [[name, value], ...], "body": text (latin-1), "t": seconds}.
# Answers by path:
#   /echo                 200, {"ok": true} as JSON
#   /status/N             status N, body "status N", header X-Kept: yes
#   /hold/MS              waits MS milliseconds, then 200 "held"
#   /redirect/N           302 to /redirect/N-1 with X-Hop: N; /redirect/0 answers 200 X-Last: yes
#   /to-http              302 to http://127.0.0.1:PORT/echo (this port, in the clear)
#   /headers              raw lines "X-A:  b", "X-B:", "X-C: café" (UTF-8)
#   /gzip                 a gzip-encoded body "decoded text" (Content-Encoding: gzip)
#   /stall                headers and 10 of 100 announced bytes, then silence for 10 s
#   /size/N               headers announcing N bytes, then silence for 10 s
#   /bytes/N              N bytes of a pattern, with Content-Length
#   /chunked/N            N bytes of a pattern, chunked
#   /secret/...           401 with Set-Cookie: session=COOKIE-VALUE-3c9e
#   /nested/N/...         200, a JSON array nested N deep (application/json)
#   /redirect-to?URL      302 to URL (as given, percent-decoded)
#   /endless              200 without a length: chunks of a pattern until the client goes
#                         (at most 4 GiB)
#   /trickle/MS           200 announcing 1000 bytes, then one byte every MS milliseconds
# --full-backlog: no HTTP at all; a listening socket whose accept queue is full and never
# served, so that further connections hang in their connection phase.
import gzip
import json
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

args = sys.argv[1:]

if "--full-backlog" in args:
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(0)
    port = s.getsockname()[1]
    fillers = []
    for _ in range(8):
        c = socket.socket()
        c.setblocking(False)
        try:
            c.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        fillers.append(c)
    time.sleep(0.2)
    print(port, flush=True)
    while True:
        time.sleep(60)

lock = threading.Lock()


def pattern(n):
    block = bytes(range(256))
    return (block * (n // 256 + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def record(self, body):
        if "--quiet" in args:
            return
        line = json.dumps({"method": self.command, "path": self.path,
                           "headers": [[k, v] for k, v in self.headers.items()],
                           "body": body.decode("latin-1"), "t": time.time()})
        with lock:
            print(line, flush=True)

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def raw(self, lines, body=b""):
        self.wfile.write(b"".join(l + b"\r\n" for l in lines) + b"\r\n" + body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        self.record(body)
        p = self.path.split("?")[0]
        parts = p.strip("/").split("/")
        if p == "/echo":
            self.answer(200, b'{"ok": true}', [("Content-Type", "application/json")])
        elif parts[0] == "status":
            n = int(parts[1])
            self.answer(n, b"status %d" % n, [("X-Kept", "yes"), ("Content-Type", "text/plain")])
        elif parts[0] == "hold":
            time.sleep(int(parts[1]) / 1000)
            self.answer(200, b"held")
        elif parts[0] == "redirect":
            n = int(parts[1])
            if n > 0:
                self.answer(302, b"", [("Location", "/redirect/%d" % (n - 1)), ("X-Hop", str(n))])
            else:
                self.answer(200, b"arrived", [("X-Last", "yes")])
        elif p == "/to-http":
            target = "http://127.0.0.1:%d/echo" % self.server.server_address[1]
            self.answer(302, b"", [("Location", target)])
        elif p == "/headers":
            self.raw([b"HTTP/1.1 200 OK", b"Content-Length: 2", b"X-A:  b", b"X-B:",
                      "X-C: café".encode("utf-8")], b"ok")
        elif p == "/gzip":
            self.answer(200, gzip.compress(b"decoded text"), [("Content-Encoding", "gzip")])
        elif p == "/stall":
            self.raw([b"HTTP/1.1 200 OK", b"Content-Length: 100"], b"0123456789")
            self.wfile.flush()
            time.sleep(10)
            self.close_connection = True
        elif parts[0] == "size":
            self.raw([b"HTTP/1.1 200 OK", b"Content-Length: " + parts[1].encode()])
            self.wfile.flush()
            time.sleep(10)
            self.close_connection = True
        elif parts[0] == "bytes":
            n = int(parts[1])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(n))
            self.end_headers()
            block = pattern(min(n, 1 << 16))
            try:
                for i in range(0, n, len(block)):
                    self.wfile.write(block[:min(len(block), n - i)])
            except OSError:
                self.close_connection = True
        elif parts[0] == "chunked":
            n = int(parts[1])
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            data = pattern(n)
            try:
                for i in range(0, n, 1 << 16):
                    piece = data[i:i + (1 << 16)]
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            except OSError:
                self.close_connection = True
        elif parts[0] == "nested":
            n = int(parts[1])
            self.answer(200, b"[" * n + b"]" * n, [("Content-Type", "application/json")])
        elif p == "/redirect-to":
            target = urllib.parse.unquote(self.path.split("?", 1)[1])
            self.answer(302, b"", [("Location", target)])
        elif p == "/endless":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            block = pattern(1 << 16)
            chunk = b"%x\r\n" % len(block) + block + b"\r\n"
            try:
                for _ in range(1 << 16):
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
        elif parts[0] == "trickle":
            self.raw([b"HTTP/1.1 200 OK", b"Content-Length: 1000"])
            try:
                for i in range(1000):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(int(parts[1]) / 1000)
            except OSError:
                pass
            self.close_connection = True
        elif parts[0] == "secret":
            self.answer(401, b"denied", [("Set-Cookie", "session=COOKIE-VALUE-3c9e"),
                                         ("WWW-Authenticate", "Bearer")])
        else:
            self.answer(404, b"unknown")

    do_GET = do_POST = do_DELETE = do_PUT = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if "--tls" in args:
    i = args.index("--tls")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args[i + 1], args[i + 2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
