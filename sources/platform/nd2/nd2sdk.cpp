/*
 * Keeps one process-wide ND2 back end behind a mutex and falls back to a shared object that
 * refuses every open. An empty g_sdk stands for that fallback, so both accessors translate it
 * before returning.
 */
#include "platform/nd2/nd2sdk.h"

#include <atomic>
#include <mutex>

#include "printfunc.h"

namespace {

// The back end of a build without an ND2 library: nothing opens.
class MissingNd2Sdk : public Nd2Sdk {
 public:
  bool IsAvailable() const override { return false; }
  bool FileOpenForReadUtf8(const std::string&, Nd2File& file) override {
    file = nullptr;
    // exchange lets exactly one caller see false, so racing opens still log a single line.
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
      PRINTFUNC_LOCATED(1, "ND2 files cannot be read: this build has no ND2 reading library.");
    return false;
  }
  void FileClose(Nd2File) override {}
  bool FileGetAttributes(Nd2File, char*& text) override {
    text = nullptr;
    return false;
  }
  bool FileGetMetadata(Nd2File, char*& text) override {
    text = nullptr;
    return false;
  }
  void FileFreeString(char*) override {}
  bool FileGetCoordSize(Nd2File, uint32_t& count) override {
    count = 0;
    return false;
  }
  bool FileGetCoordInfo(Nd2File, uint32_t, std::string& type, uint32_t& size) override {
    type.clear();
    size = 0;
    return false;
  }
  bool InitPicture(Nd2Picture&, uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
  bool FileGetImageData(Nd2File, uint32_t, Nd2Picture&) override { return false; }
  void DestroyPicture(Nd2Picture&) override {}
};

std::mutex g_mutex;
std::shared_ptr<Nd2Sdk> g_sdk;

std::shared_ptr<Nd2Sdk> Missing() {
  static const std::shared_ptr<Nd2Sdk> missing = std::make_shared<MissingNd2Sdk>();
  return missing;
}

}  // namespace

std::shared_ptr<Nd2Sdk> GetNd2Sdk() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The caller gets its own shared_ptr, made under the lock, so a later SetNd2Sdk cannot destroy a
  // back end still in use.
  return g_sdk ? g_sdk : Missing();
}

std::shared_ptr<Nd2Sdk> SetNd2Sdk(std::shared_ptr<Nd2Sdk> sdk) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The fallback is returned in place of null, so a caller can hand the result back later to
  // restore the earlier state.
  std::shared_ptr<Nd2Sdk> previous = g_sdk ? g_sdk : Missing();
  g_sdk = std::move(sdk);
  return previous;
}
