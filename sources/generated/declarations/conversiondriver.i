/* `ConversionDriver`: builds an octree project from a volume source, on the caller's thread
 * or on one of its own. Copies share one conversion state; the flag of a copy constructor is
 * written into that shared state.
 */

%{
#include "foundation/voxels/conversiondriver.h"
%}

%include <stdint.i>

class ConversionDriver {
 public:
  ConversionDriver(bool majorityDownsampling = false);
  ConversionDriver(ConversionDriver const & other, bool majorityDownsampling);

  void SetInput(DataProvider input);
  void SetOutput(ProjectIO::Project output);
  void Start();
  void StartAsynchronous();
  void AddTimepoint();
  void AddImageFragment(Raster const & raster, glm::mat4 const & transformation, int timepoint);
  float GetPercentage() const;
  float GetElapsedTime() const;
  float GetRemainingTime() const;
  uint64_t GetMinimalNeededRAM() const;
  uint64_t GetFreeRAM() const;
  uint64_t GetRAMLimit() const;
  void SetRAMLimit(uint64_t bytes);
  uint64_t GetMaxBlockSize() const;
};

// The copy without a flag writes false into the shared state, as the two-argument one would.
%extend ConversionDriver {
  ConversionDriver(ConversionDriver const & other) {
    return new ConversionDriver(other, false);
  }
}
