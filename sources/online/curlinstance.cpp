/*
 * Counts the holders of libcurl under one mutex, so that global setup runs when the count leaves
 * zero and cleanup when it returns there.
 */
#include "online/curlinstance.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "printfunc.h"

namespace WebUtils {

namespace {
// Constant-initialised: usable by holders made during static initialisation.
std::mutex g_mutex;
int g_holders = 0;
bool g_initialised = false;
std::atomic<bool> g_exiting{false};
}  // namespace

void CurlInstance::ProcessExiting() {
  g_exiting.store(true);
}

CurlInstance::CurlInstance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_holders == 0) {
    PrintFunc(0, "Initialize Curl");
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
      PRINTFUNC_LOCATED(2, "Curl initialization failed");
      curl_global_cleanup();
      g_initialised = false;
      return;
    }
    g_initialised = true;
  }
  ++g_holders;
  m_counted = true;
}

CurlInstance::~CurlInstance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A holder whose setup failed never raised the count, so it must not lower it.
  if (!m_counted || !g_initialised) return;
  // With two holders the first release leaves 1 and returns; the second reaches 0 and cleans up.
  if (--g_holders > 0) return;
  if (!g_exiting.load()) PrintFunc(0, "Destroy Curl");
  curl_global_cleanup();
  g_initialised = false;
}

}  // namespace WebUtils
