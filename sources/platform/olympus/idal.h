// The Olympus image access library, behind an interface of our own.
//
// The library opens a file through an accessor and hands out its groups, levels, areas,
// properties and images as opaque handles (0 = none); every call answers a result code
// (0 = success). Property values are read in two calls: first without an array for the
// count, then with an array of that many values. Texts are UTF-16.
//
// No such library exists on this platform: the default back end answers -1 to every call
// and, when asked for an accessor, says in one error line that the library is missing.
// Tests and sites that have a library install their own with `Idal::Install`.
// Thread safety: `Idal::Call` runs every call under one process-wide mutex, and `Idal::Start`
// and `Idal::Stop` keep the count of live users under it, so the library is initialised once
// for each period in which it is used, whatever threads readers live on.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Platform {

namespace IdalTypes {
using Handle = uint64_t;
// One (key, value) pair of a property query's parameter list.
struct Parameter {
  std::u16string key;
  std::u16string value;
};
using ParameterList = std::vector<Parameter>;
// One property value. "size" fills both integers (width, height); "maxSize" and "depth" the
// first; "start", "end" and "step" the number; "axisName", "id", "name" and "type" the text.
struct PropertyValue {
  std::u16string text;
  int32_t integers[2] = {0, 0};
  double number = 0.0;
};
// An image selector entry: kind 0 time lapse, 1 Z stack, 2 lambda, and the index on it.
struct AxisPosition {
  int32_t kind = 0;
  int64_t index = 0;
};
struct Rect {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};
}  // namespace IdalTypes

// The library's 21 calls, in its order.
class IdalLibrary {
 public:
  using Handle = IdalTypes::Handle;
  virtual ~IdalLibrary() = default;
  virtual int Initialize(int flags) = 0;
  virtual int Terminate() = 0;
  virtual int GetAccessor(const std::u16string& path, Handle* accessor) = 0;
  virtual int Connect(Handle accessor) = 0;
  virtual int Disconnect(Handle accessor) = 0;
  virtual int ReleaseAccessor(Handle* accessor) = 0;
  virtual int Open(Handle accessor, const std::u16string& path, int flags, Handle* file) = 0;
  virtual int Close(Handle accessor, Handle file) = 0;
  virtual int GetNumOfGroups(Handle accessor, Handle file, int* count) = 0;
  virtual int GetGroup(Handle accessor, Handle file, int index, Handle* group) = 0;
  virtual int ReleaseGroup(Handle accessor, Handle group) = 0;
  virtual int GetNumOfLevels(Handle accessor, Handle group, int* count) = 0;
  virtual int GetNumOfArea(Handle accessor, Handle group, int level, int* count) = 0;
  virtual int GetArea(Handle accessor, Handle group, int level, int index, Handle* area) = 0;
  virtual int ReleaseArea(Handle accessor, Handle area) = 0;
  // `parameters` may be null (no list).
  virtual int GetAreaProperty(Handle accessor, Handle area, const std::u16string& name,
                              const IdalTypes::ParameterList* parameters, Handle* property) = 0;
  // With `values` null and `capacity` 0: the count only.
  virtual int GetPropertyValue(Handle accessor, Handle property, const std::u16string& key,
                               IdalTypes::PropertyValue* values, int capacity, int* count) = 0;
  virtual int ReleaseProperty(Handle accessor, Handle property) = 0;
  virtual int GetImage(Handle accessor, Handle area, const std::u16string& channelId,
                       const IdalTypes::AxisPosition* positions, int positionCount,
                       Handle* image) = 0;
  // With `buffer` null and `capacity` 0: the byte size of the rectangle's samples; then the
  // samples of that channel, packed row by row, top row first.
  virtual int GetImageBody(Handle accessor, Handle image, const IdalTypes::Rect& rect,
                           uint8_t* buffer, uint64_t capacity, uint64_t* size) = 0;
  virtual int ReleaseImage(Handle accessor, Handle image) = 0;
};

class Idal {
 public:
  // Runs `call(library)` under the process-wide mutex and returns its result.
  template <typename F>
  static auto Call(F&& call) {
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    return call(*Library());
  }
  // One more live user: the first initialises the library.
  static void Start();
  // One user fewer: the last terminates it.
  static void Stop();
  // False for the default back end.
  static bool IsPresent();
  // Installs a library; null restores the default back end.
  // REQUIRES: no live user (the count is 0).
  static void Install(std::shared_ptr<IdalLibrary> library);

 private:
  static std::recursive_mutex& Mutex();
  static std::shared_ptr<IdalLibrary>& Library();
};

}  // namespace Platform
