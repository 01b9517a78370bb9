/*
 * Holds the process-wide Olympus library, its lock and its count of live users, with a fallback
 * whose calls all fail. Start and Stop must be paired, since only the count's moves from 0 to 1
 * and from 1 to 0 reach Initialize and Terminate. The shared state sits in function-local statics,
 * so it is built on first use, whatever the order of static initialisation.
 */
#include "platform/olympus/idal.h"

#include <utf8.h>

#include <iterator>

#include "printfunc.h"

namespace Platform {

namespace {

// The path as UTF-8 for a log line; a path that is not valid UTF-16 is named as such.
std::string IdalPathText(const std::u16string& path) {
  std::string text;
  try {
    utf8::utf16to8(path.begin(), path.end(), std::back_inserter(text));
  } catch (const utf8::exception&) {
    // The conversion may have appended part of the path before throwing; that partial text is
    // dropped.
    return "(a path that is not valid UTF-16)";
  }
  return text;
}

class MissingIdalLibrary final : public IdalLibrary {
 public:
  int Initialize(int) override { return -1; }
  int Terminate() override { return -1; }
  int GetAccessor(const std::u16string& path, Handle* accessor) override {
    PrintFunc(2,
              "Olympus file %s could not be opened: the Olympus image access library is "
              "not available on this system.",
              IdalPathText(path).c_str());
    return Fail(accessor);
  }
  int Connect(Handle) override { return -1; }
  int Disconnect(Handle) override { return -1; }
  // The caller's handle is zeroed although the call fails, so it does not keep a stale value.
  int ReleaseAccessor(Handle* accessor) override { return Fail(accessor); }
  int Open(Handle, const std::u16string&, int, Handle* file) override { return Fail(file); }
  int Close(Handle, Handle) override { return -1; }
  int GetNumOfGroups(Handle, Handle, int* count) override { return Fail(count); }
  int GetGroup(Handle, Handle, int, Handle* group) override { return Fail(group); }
  int ReleaseGroup(Handle, Handle) override { return -1; }
  int GetNumOfLevels(Handle, Handle, int* count) override { return Fail(count); }
  int GetNumOfArea(Handle, Handle, int, int* count) override { return Fail(count); }
  int GetArea(Handle, Handle, int, int, Handle* area) override { return Fail(area); }
  int ReleaseArea(Handle, Handle) override { return -1; }
  int GetAreaProperty(Handle, Handle, const std::u16string&, const IdalTypes::ParameterList*,
                      Handle* property) override {
    return Fail(property);
  }
  int GetPropertyValue(Handle, Handle, const std::u16string&, IdalTypes::PropertyValue*, int,
                       int* count) override {
    return Fail(count);
  }
  int ReleaseProperty(Handle, Handle) override { return -1; }
  int GetImage(Handle, Handle, const std::u16string&, const IdalTypes::AxisPosition*, int,
               Handle* image) override {
    return Fail(image);
  }
  int GetImageBody(Handle, Handle, const IdalTypes::Rect&, uint8_t*, uint64_t,
                   uint64_t* size) override {
    return Fail(size);
  }
  int ReleaseImage(Handle, Handle) override { return -1; }

 private:
  // Zeroes the output, a handle or a count, before answering -1, so a caller that looks only at
  // the output sees no handle or nothing to iterate. A null pointer is accepted.
  template <typename T>
  static int Fail(T* out) {
    if (out) *out = 0;
    return -1;
  }
};

// The count has no lock of its own; Start and Stop touch it only while holding Mutex().
int& LiveUsers() {
  static int count = 0;
  return count;
}

}  // namespace

// Recursive, so that code running inside Idal::Call can call back into Idal on the same thread
// without deadlocking.
std::recursive_mutex& Idal::Mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::shared_ptr<IdalLibrary>& Idal::Library() {
  static std::shared_ptr<IdalLibrary> library = std::make_shared<MissingIdalLibrary>();
  return library;
}

void Idal::Start() {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // The count rises whatever Initialize answers, so a Stop is due even after a failed
  // initialisation.
  if (LiveUsers()++ == 0) Library()->Initialize(0);
}

void Idal::Stop() {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // With two users, the first Stop takes the count from 2 to 1 and the second to 0, which
  // terminates. A further Stop finds 0 and does nothing.
  if (LiveUsers() > 0 && --LiveUsers() == 0) Library()->Terminate();
}

bool Idal::IsPresent() {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return !dynamic_cast<MissingIdalLibrary*>(Library().get());
}

void Idal::Install(std::shared_ptr<IdalLibrary> library) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // The old library is released without Terminate, and a later Stop would go to the new one, hence
  // the need for a count of 0.
  Library() = library ? std::move(library) : std::make_shared<MissingIdalLibrary>();
}

}  // namespace Platform
