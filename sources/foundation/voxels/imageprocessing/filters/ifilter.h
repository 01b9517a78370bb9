// IFilter: the interface of the GPU image filters of automatic counting.
//
// A filter runs OpenGL compute passes over one tile held in 3-D textures and hands back its
// result as a `Raster`. Only direct application exists: the asynchronous entry points report
// that they are not implemented and do nothing.
// Thread safety: `Apply` issues GL calls; the thread that owns the context.
#pragma once

#include <memory>

#include "foundation/voxels/raster.h"

class IFilter {
 public:
  virtual ~IFilter() = default;
  // Runs the filter and hands back its result raster in `result`.
  virtual void Apply(std::shared_ptr<Raster>& result) = 0;
  // Report "No async implemented" (and for `IsAsyncDone` "No asyc implemented", answering
  // false); nothing else happens.
  virtual void ApplyAsync();
  virtual bool IsAsyncDone();
  virtual void FinishAsync();
};
