// Nd2Sdk: the narrow library interface through which ND2 files are read.
//
// This build carries no ND2 reading library: the default back end opens nothing, answers
// IsAvailable() with false and logs once per process "W: ND2 files cannot be read: this
// build has no ND2 reading library." A back end over a real library, or a fake in tests, is
// installed with SetNd2Sdk. No outside binary is ever loaded.
//
// The operations follow what the ND2 reader relies on: a file handle, the attributes and
// metadata as JSON texts (freed through the back end), the coordinate loops outermost
// first, and pictures whose rows lie `widthBytes` apart with the components interleaved.
// Every operation reports success; on false its outputs are not to be used.
// Thread safety: GetNd2Sdk and SetNd2Sdk may be called from any thread; a back end is
// called for one file by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// An open file of a back end; null is no file.
using Nd2File = void*;

// A picture buffer, allocated by InitPicture and released by DestroyPicture.
struct Nd2Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerComponent = 0;
  uint32_t components = 0;
  size_t widthBytes = 0;  // the row pitch, at least width x bytes per pixel
  void* imageData = nullptr;
  void* backEnd = nullptr;  // the back end's own bookkeeping
};

class Nd2Sdk {
 public:
  virtual ~Nd2Sdk() = default;

  // False for the default back end.
  virtual bool IsAvailable() const = 0;
  // `path` is UTF-8. Sets `file` on success.
  virtual bool FileOpenForReadUtf8(const std::string& path, Nd2File& file) = 0;
  virtual void FileClose(Nd2File file) = 0;
  // A JSON object with "widthPx", "heightPx", "componentCount" and
  // "bitsPerComponentInMemory"; `text` is freed with FileFreeString.
  virtual bool FileGetAttributes(Nd2File file, char*& text) = 0;
  // A JSON object, or success with a null text when the file has none.
  virtual bool FileGetMetadata(Nd2File file, char*& text) = 0;
  virtual void FileFreeString(char* text) = 0;
  // The number of coordinate loops.
  virtual bool FileGetCoordSize(Nd2File file, uint32_t& count) = 0;
  // Loop `coord` (0 the outermost): its type ("TimeLoop", "ZStackLoop", ...) and size.
  virtual bool FileGetCoordInfo(Nd2File file, uint32_t coord, std::string& type,
                                uint32_t& size) = 0;
  virtual bool InitPicture(Nd2Picture& picture, uint32_t width, uint32_t height,
                           uint32_t bitsPerComponent, uint32_t components) = 0;
  // The pixels of the sequence index into the picture.
  virtual bool FileGetImageData(Nd2File file, uint32_t sequenceIndex, Nd2Picture& picture) = 0;
  virtual void DestroyPicture(Nd2Picture& picture) = 0;
};

// The installed back end (the default one until SetNd2Sdk). Never null.
std::shared_ptr<Nd2Sdk> GetNd2Sdk();
// Installs `sdk`, or the default back end for null; returns the previous one. Readers that
// opened a file keep the back end they opened it with.
std::shared_ptr<Nd2Sdk> SetNd2Sdk(std::shared_ptr<Nd2Sdk> sdk);
