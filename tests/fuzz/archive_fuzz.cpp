// The archive reader over any bytes: its directory, every entry unpacked (stored, deflate
// and LZ4, scrambled or not), and extraction into a folder, whose entries must stay inside.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  const QF::FileHandle archive(new QF::MemoryFile(data, size), "fuzz.zip");
  QF::ZipReader reader(archive);
  if (!reader.IsValid()) return 0;
  const int entries = std::min(reader.GetEntryCount(), 64);
  for (int id = 0; id < entries; ++id) {
    QF::FileHandle entry = reader.OpenFile(id);
    std::string bytes;
    if (entry.Valid()) entry.ReadToString(bytes);
    reader.FileExists(reader.GetEntry(id).filename);
  }
  const std::filesystem::path folder = OvFuzz::Scratch() / "unzipped";
  reader.UnzipTo(folder.string());
  OvFuzz::Empty(OvFuzz::Scratch() / "unzipped");
  return 0;
}
