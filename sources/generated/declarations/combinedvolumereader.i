/* `CombinedVolumeReader`: the engine core's current and attached projects read as one
 * source (the only source that samples and stitches), and the function that opens one. The
 * core is the host's and must outlive the reader.
 */

%{
#include "core.h"
#include "foundation/voxels/readers/combinedvolumereader.h"
%}

// The engine core, known here only by its handle. A source over a null core would reach
// through it at its first read: refused as a null object.
class Core;
%typemap(in, canthrow=1) Core *core %{
  $1 = ($1_ltype)$input;
  if (!$1) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "Attempt to dereference null Core", 0);
    return $null;
  }
%}

class CombinedVolumeReader : public IReader {
 public:
  CombinedVolumeReader(Core* core);

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
  float GetSampleMagnitude() const;
  void SetSampleMagnitude(float magnitude);
  void SetStitchMode(bool stitch);
};

DataProvider GetCombinedDataProvider(Core* core);
