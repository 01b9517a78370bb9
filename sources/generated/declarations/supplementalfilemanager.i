/* `SupplementalFileManager`: the supplemental file or slide on the room's screen and the
 * slide index among the library's active files. It serves one core: a null one is refused.
 */

%{
#include "datalibraries/supplementalfilemanager.h"
%}

class Core;

OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")

class SupplementalFileManager {
 public:
  SupplementalFileManager(Core *core);
  ~SupplementalFileManager();
  std::string GetDisplayImageName() const;
  int GetSlideIndex() const;
  void SetSlideIndex(int index);
  void SetDisplayImage(boost::filesystem::path const &path);
  void LaunchOVC(boost::filesystem::path const &path);
  void Update();
};

%clear Core *core;
