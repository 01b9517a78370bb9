/*
 * A filter that implements only `Apply` inherits these asynchronous defaults, which assert when
 * called.
 */
#include "foundation/voxels/imageprocessing/filters/ifilter.h"

#include "qfframework/qfassert.h"

void IFilter::ApplyAsync() {
  OVASSERT(false, "No async implemented");
}

bool IFilter::IsAsyncDone() {
  OVASSERT(false, "No asyc implemented");
  return false;
}

void IFilter::FinishAsync() {
  OVASSERT(false, "No async implemented");
}
