/* The render schemes' process-wide palette tables, built on first use and reached as free
 * functions: the host receives their addresses and never owns them.
 */

%{
#include "foundation/voxels/renderschemes/renderschemes.h"

namespace {
RenderSchemes::PaletteMap& GetPalettes() { return RenderSchemes::GetPalettes(); }
std::map<int, std::string>& GetOldPalettes() { return RenderSchemes::GetOldPalettes(); }
std::map<std::string, Raster>& GetPaletteRaster() { return RenderSchemes::GetPaletteRaster(); }
}  // namespace
%}

RenderSchemes::PaletteMap& GetPalettes();
std::map< int,std::string >& GetOldPalettes();
std::map< std::string,Raster >& GetPaletteRaster();
