/*
 * Forwards the VR_ entry points to one process-wide runtime, held in a shared pointer behind a
 * mutex. Current copies that pointer under the lock and the forwarded call runs after the lock is
 * released, so a blocking call does not hold up SetRuntime, and a runtime replaced meanwhile lives
 * until its running call returns.
 */
#include "platform/openvr/openvr.h"

#include <mutex>

namespace Platform::OpenVR {

namespace {

// The default: no runtime in this build.
class AbsentRuntime final : public Runtime {
 public:
  uint32_t InitInternal2(int32_t* error, int32_t) override {
    if (error) *error = kInitErrorNotAvailable;
    return 0;
  }
  void ShutdownInternal() override {}
  bool IsInterfaceVersionValid(const char*) override { return false; }
  void* GetGenericInterface(const char*, int32_t* error) override {
    if (error) *error = kInitErrorNotAvailable;
    return nullptr;
  }
  uint32_t GetInitToken() override { return 0; }
};

std::mutex g_lock;
std::shared_ptr<Runtime> g_runtime;

std::shared_ptr<Runtime> Current() {
  std::lock_guard<std::mutex> lock(g_lock);
  // Made on first use, and again after a null was installed, so the entry points can dereference
  // the result without a check.
  if (!g_runtime) g_runtime = std::make_shared<AbsentRuntime>();
  return g_runtime;
}

}  // namespace

void SetRuntime(std::shared_ptr<Runtime> runtime) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_runtime = std::move(runtime);
}

bool SetRuntimeIfAbsent(std::shared_ptr<Runtime> runtime) {
  std::lock_guard<std::mutex> lock(g_lock);
  // An earlier entry point call may already have created the placeholder, so a non-null pointer
  // alone does not mean that a runtime was installed; the cast tells the two apart.
  if (g_runtime && !std::dynamic_pointer_cast<AbsentRuntime>(g_runtime)) return false;
  g_runtime = std::move(runtime);
  return true;
}

uint32_t VR_InitInternal2(int32_t* error, int32_t applicationType) {
  return Current()->InitInternal2(error, applicationType);
}
void VR_ShutdownInternal() {
  Current()->ShutdownInternal();
}
bool VR_IsInterfaceVersionValid(const char* version) {
  return Current()->IsInterfaceVersionValid(version);
}
void* VR_GetGenericInterface(const char* version, int32_t* error) {
  return Current()->GetGenericInterface(version, error);
}
uint32_t VR_GetInitToken() {
  return Current()->GetInitToken();
}

const char* VR_GetVRInitErrorAsEnglishDescription(int32_t error) {
  switch (error) {
    case kInitErrorNone:
      return "No Error (0)";
    case kInitErrorInterfaceNotFound:
      return "Interface Not Found (105)";
    case kInitErrorNotAvailable:
      return "VR runtime is not available in this build";
    default:
      return "Unknown error";
  }
}

}  // namespace Platform::OpenVR
