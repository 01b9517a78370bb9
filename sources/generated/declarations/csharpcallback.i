/* `CSharpCallback`: the object through which the engine tells the host that something
 * happened. Every one the host makes is a director: the host's overrides are five delegate
 * slots that native code reaches through the virtual operations, on whatever thread it
 * calls them (the cloud transfers' callbacks run on their worker threads).
 */

%{
#include "platform/csharpcallback.h"
%}

%feature("director") CSharpCallback;

// The director class SWIG writes (its five delegate slots follow the base part, in the
// order of the virtual operations, all null until the host connects them), under the name
// the engine's host documentation uses.
%wrapper %{
using CSharpCallbackDirector = SwigDirector_CSharpCallback;
static_assert(sizeof(CSharpCallbackDirector) == sizeof(CSharpCallback) + 5 * sizeof(void (*)()),
              "a director holds five delegate slots after its base");
%}

class CSharpCallback {
 public:
  CSharpCallback();
  virtual ~CSharpCallback();
  virtual void PerformVoidCallback();
  virtual void PerformVoidCallbackStringArg(std::string const& text);
  virtual void PerformVoidCallbackIntArg(int const& value);
  virtual void PerformVoidCallbackFloatArg(float value);
  virtual void CancelCallback();
};
