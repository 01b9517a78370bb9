# A loopback DVID server over a numpy volume (random grey values of a fixed seed, shape
# z, y, x = 20, 48, 56) and labels made from it, answering the info and raw-block requests of
# the "grayscale" (uint8blk) and "segmentation" (labelmap, 64-bit) instances:
#   serve: prints its port, then "GET <path>" per request. Node "short" answers one byte
#     fewer than asked, node "long" one byte more; node "deep" describes its instances with
#     1,001 nested arrays.
#   expect FILE W H CX CY CZ D1X D1Y D1Z D2X D2Y D2Z [labels]: writes numpy's nearest-voxel
#     samples of that plane (pixel (i, j) at centre + (i - W//2) d1 + (j - H//2) d2, 0
#     outside) to FILE; of the labels, as the greys labels show as.
import http.server, re, sys
import numpy as np

vol = np.random.default_rng(95).integers(0, 256, (20, 48, 56), dtype=np.uint8)
labels = (vol // 40).astype(np.uint64) * np.uint64(1000003)

def grey_of(label):
    with np.errstate(over="ignore"):
        hashed = (label * np.uint64(0x9E3779B97F4A7C15)) >> np.uint64(56)
    return np.where(label == 0, 0, 1 + hashed % np.uint64(255)).astype(np.uint8)

if sys.argv[1] == "expect":
    out, w, h = sys.argv[2], int(float(sys.argv[3])), int(float(sys.argv[4]))
    c, d1, d2 = (np.array([float(v) for v in sys.argv[5 + 3 * k:8 + 3 * k]]) for k in range(3))
    j, i = np.mgrid[0:h, 0:w]
    pos = c + (i - w // 2)[..., None] * d1 + (j - h // 2)[..., None] * d2
    x, y, z = (np.rint(pos[..., k]).astype(int) for k in range(3))
    inside = (x >= 0) & (y >= 0) & (z >= 0) & (x < 56) & (y < 48) & (z < 20)
    plane = np.zeros((h, w), np.uint8)
    source = grey_of(labels) if sys.argv[-1] == "labels" else vol
    plane[inside] = source[z[inside], y[inside], x[inside]]
    plane.tofile(out)
    sys.exit(0)

PATH = re.compile(r"/api/node/([^/]+)/([^/]+)/raw/0_1_2/(\d+)_(\d+)_(\d+)/(-?\d+)_(-?\d+)_(-?\d+)")

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, data, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        print("GET", self.path, flush=True)
        types = {"grayscale": "uint8blk", "segmentation": "labelmap", "tiles": "imagetile"}
        info = re.fullmatch(r"/api/node/([^/]+)/([^/]+)/info", self.path)
        if info and info.group(1) == "deep":
            return self.reply(200, b"[" * 1001 + b"]" * 1001, "application/json")
        if info and info.group(2) in types:
            return self.reply(200, ('{"Base": {"TypeName": "%s", "Name": "%s"}, "Extended": {}}'
                                    % (types[info.group(2)], info.group(2))).encode(), "application/json")
        m = PATH.fullmatch(self.path)
        if not m or m.group(2) not in ("grayscale", "segmentation"):
            return self.reply(400, b"no such data instance", "text/plain")
        source = vol if m.group(2) == "grayscale" else labels
        sx, sy, sz, ox, oy, oz = (int(v) for v in m.groups()[2:])
        box = np.zeros((sz, sy, sx), source.dtype)
        lo = np.maximum([oz, oy, ox], 0)
        hi = np.minimum([oz + sz, oy + sy, ox + sx], vol.shape)
        if (hi > lo).all():
            box[lo[0] - oz:hi[0] - oz, lo[1] - oy:hi[1] - oy, lo[2] - ox:hi[2] - ox] = \
                source[lo[0]:hi[0], lo[1]:hi[1], lo[2]:hi[2]]
        data = box.tobytes()
        if m.group(1) == "short":
            data = data[:-1]
        elif m.group(1) == "long":
            data += b"\0"
        self.reply(200, data, "application/octet-stream")

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
