/* Rasters as images: encoded in memory (the bytes come back as an opaque vector the host
 * passes on), written as files, and resized. Paths are text resolved in a location.
 */

%{
#include "capture/saveimage.h"
#include "slic.h"
%}

std::vector< unsigned char > Raster2JPEG(Raster r, int quality);
std::vector< unsigned char > Raster2PNG(Raster r);
Raster Resize(Raster r, glm::ivec2 size);
void WriteJpegFile(Raster r, std::string const& path, QF::Location::Type location, int quality);
void WritePngFile(Raster r, std::string const& path, QF::Location::Type location,
                  bool async = true);
void WriteTiffFile(Raster r, int channels, std::string const& path, bool async = true);
void WriteTiffFile(Raster r, int channels, std::vector< int > includedChannels,
                   std::string const& path, bool async = true);
// The superpixel segmentation (slic.h), a label raster of the image's size.
Raster SLIC(Raster const& image, Raster const& foreground, glm::vec3 const& voxelSize,
            float compactness, int segments);
