// FindIncompleteInput: whether a source of image files can be read whole before anything is
// built from it. A file cut short decodes, for most readers, into a plane of zeros or grey
// rows rather than an error; a project built from it looks valid and is not.
//
// Series of TIFF, PNG and JPEG files are checked (TIFF by its directories and strip ends, PNG
// and JPEG by decoding each file once), and Imaris and OME-Zarr files by decoding each chunk of
// the selected channels once (an Imaris chunk never written, an OME-Zarr array without any
// chunk, a chunk cut short or damaged); other sources pass, as their readers report their own
// failures.
// Thread safety: as the reader's own reads; run it before conversion starts.
#pragma once

#include <string>

#include "foundation/voxels/readers/ireader.h"

// One line naming the first file that keeps the source from being read whole, and why; empty
// when nothing does or the source is of another kind.
std::string FindIncompleteInput(const DataProvider& provider);
