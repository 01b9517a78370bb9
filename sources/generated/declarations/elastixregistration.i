/* `ElastixRegistration`: registers up to four image series to one another in the background. */

%{
#include "foundation/voxels/elastixregistration.h"
%}

class ElastixRegistration {
 public:
  ElastixRegistration();

  bool AddImageSeries(std::vector< std::string > const & files);
  bool WriteRegisteredFiles(std::vector< std::string > const & targets);
  float GetProgress();
};
