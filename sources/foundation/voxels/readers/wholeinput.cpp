/*
 * Tries the concrete reader types in turn and returns the line of the check that fits; a reader of
 * another type ends in the empty string, the same answer as a source without faults.
 */
#include "foundation/voxels/readers/wholeinput.h"

#include "foundation/voxels/readers/hdf5reader.h"
#include "foundation/voxels/readers/jpegreader.h"
#include "foundation/voxels/readers/pngreader.h"
#include "foundation/voxels/readers/sourceformats.h"
#include "foundation/voxels/readers/tiffreader.h"
#include "foundation/voxels/readers/zarrreader.h"

std::string FindIncompleteInput(const DataProvider& provider) {
  IReader* reader = provider.GetReader().get();
  if (auto* tiff = dynamic_cast<TIFFReader*>(reader)) return tiff->FindIncompleteFile();
  if (auto* png = dynamic_cast<PNGReader*>(reader)) return png->FindIncompleteFile();
  if (auto* jpeg = dynamic_cast<JPEGReader*>(reader)) return jpeg->FindIncompleteFile();
  // The HDF5 and Zarr checks give only a reason, so the path is joined to it here.
  if (auto* hdf5 = dynamic_cast<HDF5Reader*>(reader)) {
    const std::string why = hdf5->FindUnreadableData();
    return why.empty() ? why : SourceRefusalLine(hdf5->GetPath(), why);
  }
  if (auto* zarr = dynamic_cast<ZarrReader*>(reader)) {
    const std::string why = zarr->FindUnreadableChunk();
    return why.empty() ? why : SourceRefusalLine(zarr->GetPath(), why);
  }
  return std::string();
}
