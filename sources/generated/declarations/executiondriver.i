/* `ExecutionDriver`: how the host starts, runs and stops the engine, in the manual mode
 * (`Initialize`, then one `Update` per frame on the host's thread) or on the driver's worker
 * (`RunAsync`). It holds the one application object (`GetApp`); `GetHWND` is the X11 id of
 * its window, null without one.
 */

%{
#include "executiondriver.h"
%}

class ExecutionDriver {
 public:
  ExecutionDriver();
  ~ExecutionDriver();

  int Initialize(bool crashDumps = true);
  int RunAsync(bool console, bool autoLoop, bool crashDumps = true);
  void Update();
  void Wait();
  void RequestUpdate();
  void Terminate();
  void Close();
  void BringBackground();
  void BringForeground();
  void SetDecorated();
  void SetCloseToBackground(bool toBackground);
  void SetIsChildWindow(bool child);
  bool IsGoingToEnterBackground() const;
  bool IsGoingToEnterForeground() const;
  bool IsGoingToExit() const;
  bool IsRunningBringBackground() const;
  bool IsRunningForeground() const;
  ovApplication *GetApp();
  void *GetHWND();
  static void DoUpdateFinalize();
};
