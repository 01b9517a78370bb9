# The upload-address service and the signed-upload sink of the data-sharing tests, run with
# Debian's Python.
#
#   quilloraservice.py SAVE_DIR
#
# Prints its port (127.0.0.1, chosen by the system) first, then one JSON line per request:
# {"method", "path", "headers": {name: value}, "size": body bytes, "sha256": hex}.
#   GET /getUrlUpload/KIND/NAME/SIZE/  200 {"url": "http://127.0.0.1:PORT/put/KIND/NAME?X-Sig=k3y"};
#                                      NAME "noaddress.bin" gets 404, "plain.bin" an
#                                      address in the clear to another host
#   PUT /put/KIND/NAME                 stores the body as SAVE_DIR/NAME (SAVE_DIR "-": drops it
#                                      unread by hash, for the benchmark); 500 when NAME holds
#                                      "reject", else 200
import hashlib
import json
import os
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

save_dir = sys.argv[1]
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def answer(self, status, body=b"", kind="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def record(self, size, digest):
        line = json.dumps({"method": self.command, "path": self.path,
                           "headers": {k.lower(): v for k, v in self.headers.items()},
                           "size": size, "sha256": digest})
        with lock:
            print(line, flush=True)

    def do_GET(self):
        if save_dir != "-":
            self.record(0, hashlib.sha256(b"").hexdigest())
        parts = self.path.split("?")[0].strip("/").split("/")
        if len(parts) == 4 and parts[0] == "getUrlUpload":
            name = urllib.parse.unquote(parts[2])
            if name == "noaddress.bin":
                return self.answer(404, b"{}", "application/json")
            port = self.server.server_address[1]
            url = "http://127.0.0.1:%d/put/%s/%s?X-Sig=k3y" % (port, parts[1], parts[2])
            if name == "plain.bin":
                url = "http://192.0.2.1/put/x"
            return self.answer(200, json.dumps({"url": url}).encode(), "application/json")
        self.answer(404)

    def do_PUT(self):
        length = int(self.headers.get("Content-Length", "0"))
        name = urllib.parse.unquote(self.path.split("?")[0].rstrip("/").split("/")[-1])
        digest = hashlib.sha256()
        sink = save_dir == "-"
        with open(os.devnull if sink else os.path.join(save_dir, os.path.basename(name)),
                  "wb") as out:
            left = length
            while left > 0:
                block = self.rfile.read(min(left, 1 << 20))
                if not block:
                    break
                if not sink:
                    digest.update(block)
                    out.write(block)
                left -= len(block)
        if not sink:
            self.record(length - left, digest.hexdigest())
        self.answer(500 if "reject" in name else 200, b"stored")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
