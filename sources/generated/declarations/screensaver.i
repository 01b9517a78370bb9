/* `ScreenSaver`: exhibit mode and its screen saver. */

%{
#include "screensaver/screensaver.h"
%}

// The object serves one core: a null one is refused.
OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")

class ScreenSaver {
 public:
  ScreenSaver(Core *core);

  void SetToolchain(std::shared_ptr< Toolchain > toolchain);
  void Update(float seconds);
  void SetIsExhibitMode(bool exhibit);
  bool GetIsExhibitMode() const;
  bool GetIsScreenSaverOn() const;
};

%clear Core *core;
