# A small HTTPS server for the tests of the web clients, run with Debian's Python.
#
#   httpsstub.py CONFIG.json
#
# CONFIG holds "cert" and "key" (PEM files), "log" (a file that receives one JSON line per
# request: method, path and headers) and what to answer:
#   "routes":  {path: [response, ...]}: the n-th request of a path (GET, POST or DELETE; a POST's
#              body is logged as "body") gets the n-th response,
#              the last one repeating. A response is {"status": 200} with one of
#              "json": value, "text": string (with "type", default text/plain) or nothing,
#              and optionally "headers": {name: value} and "delay": seconds before it.
#   "cutout":  answers every path that holds "/cutout/" as a volume service does:
#              /cutout/COLLECTION/EXPERIMENT/CHANNEL/RES/x0:x1/y0:y1/z0:z1/t0:t1/ with a
#              Blosc-compressed array (x fastest) whose voxel (x, y, z, t) holds
#              (7x + 13y + 31z + 3t + offset) modulo 2^bits. Its members:
#                "channels":   {name: {"dtype": "uint8" | "uint16" | "uint32", "offset": n}}
#                "max_voxels": larger cutouts are refused with code 2000
#                "refuse":     paths refused with code 2000 whatever their size
#                "fail_first": the first n requests of each path get a 500
#                "always_fail": every request gets a 500
#                "truncate_first": the first n answers of each path lose their last byte
# The port it listens on (127.0.0.1, chosen by the system) is printed as "PORT n".
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import blosc
import numpy

config = json.load(open(sys.argv[1]))
routes = config.get("routes", {})
cutout = config.get("cutout", {})
counts = {}
lock = threading.Lock()
log = open(config["log"], "a")


def count(path):
    with lock:
        counts[path] = counts.get(path, 0) + 1
        return counts[path]


def cutout_body(parts):
    # parts: channel, resolution, x, y, z, t ranges
    channel = cutout["channels"][parts[0]]
    dtype = numpy.dtype(channel.get("dtype", "uint8"))
    (x0, x1), (y0, y1), (z0, z1), (t0, _) = [map(int, p.split(":")) for p in parts[2:6]]
    z, y, x = numpy.meshgrid(numpy.arange(z0, z1), numpy.arange(y0, y1), numpy.arange(x0, x1),
                             indexing="ij")
    values = 7 * x + 13 * y + 31 * z + 3 * t0 + channel.get("offset", 0)
    array = (values % (1 << (8 * dtype.itemsize))).astype(dtype)
    return array.size, blosc.compress(array.tobytes(), typesize=dtype.itemsize)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", content_type=None, headers={}):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answer_json(self, status, value):
        self.answer(status, json.dumps(value).encode(), "application/json")

    def do_POST(self):
        # POSTs are answered from the same routes as GETs; the body is logged.
        self.posted = self.rfile.read(int(self.headers.get("Content-Length", 0) or 0))
        self.do_GET()

    def do_DELETE(self):
        self.do_GET()

    def do_GET(self):
        with lock:
            log.write(json.dumps({"method": self.command, "path": self.path,
                                  "headers": dict(self.headers.items()),
                                  "body": getattr(self, "posted", b"").decode("latin-1")}) + "\n")
            log.flush()
        self.posted = b""  # a kept-alive connection's next GET has no body
        n = count(self.path)
        if self.path in routes:
            responses = routes[self.path]
            response = responses[min(n, len(responses)) - 1]
            time.sleep(response.get("delay", 0))
            status = response.get("status", 200)
            headers = response.get("headers", {})
            if "json" in response:
                self.answer(status, json.dumps(response["json"]).encode(), "application/json",
                            headers)
            elif "text" in response:
                self.answer(status, response["text"].encode(), response.get("type", "text/plain"),
                            headers)
            else:
                self.answer(status, headers=headers)
            return
        if "/cutout/" in self.path and cutout:
            parts = self.path.split("/cutout/", 1)[1].strip("/").split("/")[2:]
            if cutout.get("always_fail") or n <= cutout.get("fail_first", 0):
                self.answer_json(500, {"message": "Internal server error"})
                return
            voxels, body = cutout_body(parts)
            if voxels > cutout.get("max_voxels", 1 << 62) or self.path in cutout.get("refuse", []):
                self.answer_json(400, {"code": 2000, "message": "Cutout too large"})
                return
            if n <= cutout.get("truncate_first", 0):
                body = body[:-1]
            self.answer(200, body, "application/blosc")
            return
        self.answer_json(404, {"message": "Not found: " + self.path})


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(config["cert"], config["key"])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(f"PORT {server.server_address[1]}", flush=True)
server.serve_forever()
