/* `DDEHandler`: the launch requests a second start of the application hands the running
 * engine (private-room access codes, data-sharing links), and the checks that carry them out.
 */

%{
#include "ipc/ddehandler.h"
%}

// The object serves one core: a null one is refused.
OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")

class DDEHandler {
 public:
  DDEHandler(Core *core);

  static int Init();
  static int Free();
  void CheckForQuilloraLaunch();
  void CheckForPrivateServerLaunch();
  void SetQuilloraLinkCallback(CSharpCallback *callback);
  void SetQuilloraCheckEnabled(bool enabled);
};

%clear Core *core;
