/* The log funnel as the host reaches it: `LoggingFunc`, the hook every log line goes to (the
 * profiler's log sink at load; null silences the log), and the print functions that feed it.
 * Host text is never a format: `Print` and the one-argument `PrintFunc` hand it over as the
 * argument of "%s", so a '%' in it is printed as it stands. The form with a `va_list` takes
 * the host's format and argument list as they are.
 */

#ifdef SWIGCSHARP
%{
#include <cstdarg>

#include "printfunc.h"

namespace OvHost {
void Print(int level, const char* text) { ::PrintFunc(level, "%s", text); }
void PrintFunc(const char* text) { ::PrintFuncNoLevel("%s", text); }
void PrintFunc(const char* format, va_list list) { ::PrintFunc(format, list); }
}  // namespace OvHost
%}

// A `va_list` crosses as the handle of a native one; the call works on a copy of it.
%typemap(in, canthrow=1) va_list %{
  if (!$input) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "Attempt to dereference null va_list", 0);
    return $null;
  }
  va_copy($1, *(va_list*)$input);
%}
%typemap(freearg) va_list %{ va_end($1); %}

typedef void (*LoggingFuncType)(const char* format, va_list args);
LoggingFuncType LoggingFunc;

namespace OvHost {
void Print(int level, const char* text);
void PrintFunc(const char* text);
void PrintFunc(const char* format, va_list list);
}  // namespace OvHost
#endif
