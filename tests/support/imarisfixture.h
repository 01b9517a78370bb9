// Test helper: Python (h5py) functions that write Imaris files, for the tests to prepend to
// their own fixture scripts.
//
//   text_attr(obj, name, text, nullpad)   a text attribute as one-byte strings, NUL-terminated
//                                          (nullpad False) or NUL-padded ('S1')
//   imaris(path, X, Y, Z, levels, frames, channels, dtype, names, extmin, extmax, unit,
//          nullpad=False, seed=1, sparse=False)
//       writes the layout with random data and returns {(level, frame, channel): array};
//       with sparse=True the data sets are chunked and left unwritten (all zero, tiny files)
//       and the result maps to the h5py data sets instead.
#pragma once

namespace OvTest {

const char* ImarisPythonHelpers();

}  // namespace OvTest
