// The ND2 reader over any file contents a library could hand it: the input holds the
// attribute text, the metadata text and the coordinate loops (fuzzsupport.h SplitFiles,
// files "attributes", "metadata" and "loops", the last one "<type> <size>" per line),
// served by a library layer of this harness. Pictures hold a pattern; every seventh
// sequence index fails to read, and pictures past 16 MiB are refused, as a library short of
// memory would. The file is opened, then small blocks of the first and last frame and one
// at the far corner are read. No exception may leave the reader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/voxels/readers/nd2reader.h"
#include "fuzzsupport.h"
#include "platform/nd2/nd2sdk.h"

namespace {

class InputNd2Sdk : public Nd2Sdk {
 public:
  std::string attributes;
  std::string metadata;
  bool hasMetadata = false;
  std::vector<std::pair<std::string, uint32_t>> loops;

  bool IsAvailable() const override { return true; }
  bool FileOpenForReadUtf8(const std::string&, Nd2File& file) override {
    file = this;
    return true;
  }
  void FileClose(Nd2File) override {}
  bool FileGetAttributes(Nd2File, char*& text) override {
    text = strdup(attributes.c_str());
    return true;
  }
  bool FileGetMetadata(Nd2File, char*& text) override {
    text = hasMetadata ? strdup(metadata.c_str()) : nullptr;
    return true;
  }
  void FileFreeString(char* text) override { std::free(text); }
  bool FileGetCoordSize(Nd2File, uint32_t& count) override {
    count = uint32_t(loops.size());
    return true;
  }
  bool FileGetCoordInfo(Nd2File, uint32_t coord, std::string& type, uint32_t& size) override {
    if (coord >= loops.size()) return false;
    type = loops[coord].first;
    size = loops[coord].second;
    return true;
  }
  bool InitPicture(Nd2Picture& p, uint32_t width, uint32_t height, uint32_t bits,
                   uint32_t components) override {
    const uint64_t bytes = bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
    const uint64_t row = uint64_t(width) * components * bytes;
    if (row * height > (uint64_t(16) << 20)) return false;
    p.width = width;
    p.height = height;
    p.bitsPerComponent = bits;
    p.components = components;
    p.widthBytes = size_t(row);
    p.imageData = new uint8_t[size_t(row * height)]();
    return true;
  }
  bool FileGetImageData(Nd2File, uint32_t index, Nd2Picture& p) override {
    if (index % 7 == 6) return false;
    std::memset(p.imageData, int(index & 0xFF), p.widthBytes * p.height);
    return true;
  }
  void DestroyPicture(Nd2Picture& p) override { delete[] static_cast<uint8_t*>(p.imageData); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  auto sdk = std::make_shared<InputNd2Sdk>();
  for (OvFuzz::File& file : OvFuzz::SplitFiles(data, size)) {
    if (file.name == "attributes") sdk->attributes = std::move(file.bytes);
    if (file.name == "metadata") {
      sdk->metadata = std::move(file.bytes);
      sdk->hasMetadata = true;
    }
    if (file.name == "loops") {
      std::istringstream lines(file.bytes);
      std::string type;
      uint32_t loopSize = 0;
      while (sdk->loops.size() < 80 && lines >> type >> loopSize)
        sdk->loops.emplace_back(type, loopSize);
    }
  }
  const std::shared_ptr<Nd2Sdk> previous = SetNd2Sdk(sdk);
  {
    Nd2Reader reader;
    reader.OpenFile("input.nd2");
    if (reader.LastOpenFileSucceeded()) {
      reader.GetVoxelDimensions();
      const glm::ivec3 s = glm::max(reader.GetSize(), glm::ivec3(1));
      const glm::ivec3 block = glm::min(s, glm::ivec3(16, 16, 4));
      reader.ReadBlock(glm::ivec3(0), block, 0);
      reader.ReadBlock(glm::ivec3(0), block, reader.GetFrameCount() - 1);
      reader.ReadBlock(glm::max(s - glm::ivec3(2), glm::ivec3(0)), glm::ivec3(4), 0);
    }
  }
  SetNd2Sdk(previous);
  return 0;
}
