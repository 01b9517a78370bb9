/* The assertion hook and the framework's blocking boxes as the host reaches them. `DumpLog`
 * (null at load) is called on every failed assertion before its box. The boxes go through the
 * platform's message-box handler; host text is shown as it stands (the argument of "%s").
 */

#ifdef SWIGCSHARP
%{
#include "qfframework/qfassert.h"

namespace OvHost {
int Ask(const std::vector<std::string>& labels, const char* text) {
  return ::Ask(labels, "%s", text);
}
int AssertMessage(const char* file, int line, const char* expression, const char* message) {
  return ::AssertMessage(file, line, expression, "%s", message);
}
void ErrorMessage(const char* text) { ::ErrorMessage("%s", text); }
void NotificationMessage(const char* text) { ::NotificationMessage("%s", text); }
}  // namespace OvHost
%}

typedef void (*DumpLogFuncType)();
DumpLogFuncType DumpLog;

namespace OvHost {
int Ask(std::vector< std::string > const& labels, const char* text);
// A null file, expression or message is refused with the host's null exception.
OV_ADDRESS_REFUSES_NULL(char const *, file, "null string")
OV_ADDRESS_REFUSES_NULL(char const *, expression, "null string")
OV_ADDRESS_REFUSES_NULL(char const *, message, "null string")
int AssertMessage(const char* file, int line, const char* expression, const char* message);
%clear char const *file;
%clear char const *expression;
%clear char const *message;
void ErrorMessage(const char* text);
void NotificationMessage(const char* text);
}  // namespace OvHost
#endif
