/*
 * Forwards SlideBook calls to a replaceable back end held in one mutex-guarded shared pointer. The
 * lock covers only copying the pointer, so a slow open holds up no other caller, and the copy
 * keeps the back end alive until its call returns.
 */
#include "platform/slidebook/slidebookfile.h"

#include <mutex>

#include "printfunc.h"

namespace Platform {

namespace {

class MissingSlideBookLibrary final : public SlideBookLibrary {
 public:
  SlideBookFile* NewSBReadFile(const std::string& path, int) override {
    PrintFunc(2,
              "SlideBook file %s could not be opened: the SlideBook reading library is not "
              "available on this system.",
              path.c_str());
    return nullptr;
  }
  bool IsPresent() const override { return false; }
};

std::mutex& LibraryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Use the reference only while `LibraryMutex` is held. It starts as the placeholder and is never
// set to null, so callers dereference it unchecked.
std::shared_ptr<SlideBookLibrary>& Installed() {
  static std::shared_ptr<SlideBookLibrary> library = std::make_shared<MissingSlideBookLibrary>();
  return library;
}

std::shared_ptr<SlideBookLibrary> Current() {
  std::lock_guard<std::mutex> lock(LibraryMutex());
  return Installed();
}

}  // namespace

SlideBookFile* III_NewSBReadFile(const std::string& path, int flags) {
  return Current()->NewSBReadFile(path, flags);
}

bool IsSlideBookLibraryPresent() {
  return Current()->IsPresent();
}

void SetSlideBookLibrary(std::shared_ptr<SlideBookLibrary> library) {
  std::lock_guard<std::mutex> lock(LibraryMutex());
  Installed() = library ? std::move(library) : std::make_shared<MissingSlideBookLibrary>();
}

}  // namespace Platform
