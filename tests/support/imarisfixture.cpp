#include "support/imarisfixture.h"

namespace OvTest {

const char* ImarisPythonHelpers() {
  return R"PY(
import numpy as np, h5py

def text_attr(obj, name, text, nullpad):
    chars = np.array([bytes([c]) for c in text.encode()], dtype='S1')
    if nullpad:
        obj.attrs.create(name, chars)
        return
    tid = h5py.h5t.C_S1.copy()
    tid.set_size(1)
    tid.set_strpad(h5py.h5t.STR_NULLTERM)
    a = h5py.h5a.create(obj.id, name.encode(), tid, h5py.h5s.create_simple((len(chars),)))
    if len(chars):
        a.write(chars, mtype=tid)

def imaris(path, X, Y, Z, levels, frames, channels, dtype, names, extmin, extmax, unit,
           nullpad=False, seed=1, sparse=False):
    rng = np.random.default_rng(seed)
    arrays = {}
    with h5py.File(path, 'w') as f:
        ds = f.create_group('DataSet')
        for r in range(levels):
            shape = (max(Z >> r, 1), max(Y >> r, 1), max(X >> r, 1))
            for t in range(frames):
                for c in range(channels):
                    g = ds.require_group(f'ResolutionLevel {r}/TimePoint {t}/Channel {c}')
                    if sparse:
                        chunks = tuple(min(s, 64) for s in shape)
                        arrays[(r, t, c)] = g.create_dataset('Data', shape, dtype, chunks=chunks)
                        continue
                    if np.dtype(dtype).kind in 'ui':
                        a = rng.integers(0, np.iinfo(dtype).max, shape, dtype=dtype)
                    else:
                        a = (rng.random(shape) * 1000).astype(dtype)
                    g.create_dataset('Data', data=a)
                    arrays[(r, t, c)] = a
        info = f.create_group('DataSetInfo')
        image = info.create_group('Image')
        for key, value in [('X', X), ('Y', Y), ('Z', Z)]:
            text_attr(image, key, str(value), nullpad)
        for i in range(3):
            text_attr(image, f'ExtMin{i}', str(extmin[i]), nullpad)
            text_attr(image, f'ExtMax{i}', str(extmax[i]), nullpad)
        text_attr(image, 'Unit', unit, nullpad)
        text_attr(info.create_group('TimeInfo'), 'FileTimePoints', str(frames), nullpad)
        for c, name in enumerate(names):
            text_attr(info.create_group(f'Channel {c}'), 'Name', name, nullpad)
        if sparse:
            f.flush()
            return arrays
    return arrays
)PY";
}

}  // namespace OvTest
