// MaskOctreeRasterExtractor: exports mask octrees as rasters.
//
// So far it is created in Core's order; the export comes with the volume processing.
// Thread safety: the frame thread.
#pragma once

class Core;

class MaskOctreeRasterExtractor {
 public:
  explicit MaskOctreeRasterExtractor(Core*) {}
  MaskOctreeRasterExtractor(const MaskOctreeRasterExtractor&) = delete;
  MaskOctreeRasterExtractor& operator=(const MaskOctreeRasterExtractor&) = delete;
};
