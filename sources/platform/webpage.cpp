/*
 * Checks an address, then passes it to the installed opener or, without one, starts xdg-open as a
 * child process. The check sits in OpenWebPage ahead of both, so an installed opener is called
 * from there only with accepted addresses.
 */
#include "platform/webpage.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "printfunc.h"

extern char** environ;

namespace Platform {

namespace {

std::mutex& OpenerMutex() {
  static std::mutex mutex;
  return mutex;
}

WebPageOpener& Opener() {
  static WebPageOpener opener;
  return opener;
}

// The prefix must be lower case, as only the text's letters are folded.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

void SetWebPageOpener(WebPageOpener opener) {
  std::lock_guard<std::mutex> lock(OpenerMutex());
  Opener() = std::move(opener);
}

bool IsWebAddress(const std::string& url) {
  size_t scheme = 0;
  if (StartsWithNoCase(url, "https://"))
    scheme = 8;
  else if (StartsWithNoCase(url, "http://"))
    scheme = 7;
  else
    return false;
  if (url.size() <= scheme) return false;
  // Unsigned, so that UTF-8 bytes from 0x80 up do not count as control characters.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

bool OpenWebPage(const std::string& url) {
  if (!IsWebAddress(url)) {
    PrintFunc(1, "Not a web address; nothing opened");
    return false;
  }
  WebPageOpener opener;
  {
    std::lock_guard<std::mutex> lock(OpenerMutex());
    // Copied so that the call runs without the lock; an opener may then install another without
    // deadlock.
    opener = Opener();
  }
  return opener ? opener(url) : OpenWithXdgOpen(url);
}

bool OpenWithXdgOpen(const std::string& url) {
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  // posix_spawnp returns the error number itself and need not set errno.
  if (error != 0) {
    PrintFunc(1, "Could not start xdg-open (error %d)", error);
    return false;
  }
  // The browser outlives the call; the child is reaped off the caller's thread.
  std::thread([pid] {
    int status = 0;
    // Only an interrupted wait is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace Platform
