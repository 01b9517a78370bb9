// The archive reader over any bytes: its directory, every entry unpacked and checked (stored,
// deflate and LZ4, scrambled or not), extraction into a folder, whose entries must stay
// inside, and the reading of a damaged archive from its local headers. Whatever is unpacked
// as whole must match the CRC one of its headers declares: a damaged entry is never read as
// whole.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipreader.h"

namespace {

uint32_t CrcOf(const QF::FileHandle& file) {
  uLong crc = crc32(0L, Z_NULL, 0);
  if (file.GetSize() > 0) crc = crc32(crc, file.GetPointerConst(), uInt(file.GetSize()));
  return uint32_t(crc);
}

void Unpack(const QF::ZipReader& reader) {
  const int entries = std::min(reader.GetEntryCount(), 64);
  for (int id = 0; id < entries; ++id) {
    std::string why;
    QF::FileHandle entry = reader.OpenFile(id, &why);
    const QF::ZipFileEntry& header = reader.GetEntry(id);
    // Opened means whole by the account of one of its headers.
    if (entry.Valid() && CrcOf(entry) != header.local.crc &&
        !(header.listed && CrcOf(entry) == header.directory.crc))
      __builtin_trap();
    if (!entry.Valid() && why.empty()) __builtin_trap();
    reader.GetEntryProblem(id);
    reader.FileExists(header.filename);
  }
  if (reader.GetEntryCount() <= 64) reader.CheckEntries();
  const std::filesystem::path folder = OvFuzz::Scratch() / "unzipped";
  std::vector<QF::UnzipFailure> failures;
  const size_t written = reader.UnzipTo(folder.string(), &failures);
  if (written > size_t(reader.GetEntryCount())) __builtin_trap();
  OvFuzz::Empty(OvFuzz::Scratch() / "unzipped");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  const QF::FileHandle archive(new QF::MemoryFile(data, size), "fuzz.zip");
  {
    QF::ZipReader reader(archive);
    if (reader.IsValid()) Unpack(reader);
  }
  // A damaged archive is read entry by entry from its local headers.
  QF::ZipReader headers(archive, QF::ZipReader::LocalHeaders{}, "", true);
  Unpack(headers);
  return 0;
}
