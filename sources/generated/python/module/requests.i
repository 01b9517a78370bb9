/* The request service, its connection settings and connections (`Service` to
 * `UrlConnection` in the table).
 *
 * No function here takes or keeps a Python callable: a request's finished callback is the
 * engine's own, so no worker of a service ever calls into Python. The process-wide service
 * is the engine's: Python never frees it, even through a proxy that was made to own it.
 */

%{
#include "online/requestservice.h"

namespace ovpy {
// The process-wide service once `Service_GetInstance` handed it to Python (null before): the
// only way a script reaches it.
inline WebUtils::Service *&ProcessService() {
  static WebUtils::Service *service = 0;
  return service;
}
}  // namespace ovpy
%}

%typemap(out, noblock=1) WebUtils::Service *GetInstance {
  ovpy::ProcessService() = $1;
  %set_output(SWIG_NewPointerObj(%as_voidptr($1), $descriptor, 0));
}
%feature("action") WebUtils::Service::~Service {
  if (arg1 != ovpy::ProcessService()) delete arg1;
}
%include "declarations/requestservice.i"
%include "declarations/urlconnection.i"

%init %{
  // Requests and responses reach Python without a class; they are still Python's to free.
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_WebUtils__UrlRequest] = ovpy::Destroy<WebUtils::UrlRequest>;
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_std__shared_ptrT_WebUtils__UrlResponse_t] =
      ovpy::Destroy<WebUtils::UrlResponsePtr>;
%}
