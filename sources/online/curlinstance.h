// CurlInstance: a holder of libcurl's process-wide initialisation. The first holder
// initialises the library ("I: Initialize Curl"), the last one to go cleans it up
// ("I: Destroy Curl"); the request service and every connection hold one for their life,
// so the library is up whenever a handle exists.
// Thread safety: holders may come and go on any thread; one mutex, which exists from the
// moment the library is loaded, guards the count.
#pragma once

namespace WebUtils {

class CurlInstance {
 public:
  // A failed initialisation logs "Curl initialization failed" and leaves this holder
  // uncounted (IsInitialised false); a later holder tries again.
  CurlInstance();
  ~CurlInstance();
  CurlInstance(const CurlInstance&) = delete;
  CurlInstance& operator=(const CurlInstance&) = delete;

  bool IsInitialised() const { return m_counted; }
  // From now on releases log nothing: the process is exiting, and the log hook's per-thread
  // state may be gone before the last holder (a static one) lets go.
  static void ProcessExiting();

 private:
  bool m_counted = false;
};

}  // namespace WebUtils
