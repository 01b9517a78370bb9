#include "foundation/voxels/readers/wholeinput.h"

#include "foundation/voxels/readers/jpegreader.h"
#include "foundation/voxels/readers/pngreader.h"
#include "foundation/voxels/readers/tiffreader.h"

std::string FindIncompleteInput(const DataProvider& provider) {
  IReader* reader = provider.GetReader().get();
  if (auto* tiff = dynamic_cast<TIFFReader*>(reader)) return tiff->FindIncompleteFile();
  if (auto* png = dynamic_cast<PNGReader*>(reader)) return png->FindIncompleteFile();
  if (auto* jpeg = dynamic_cast<JPEGReader*>(reader)) return jpeg->FindIncompleteFile();
  return std::string();
}
