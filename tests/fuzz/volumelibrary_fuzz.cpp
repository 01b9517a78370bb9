// The volume library file over any bytes: the input is the library text (fuzzsupport.h
// SplitInput; with the top bit of the length it is found under the oldest file name and
// converted from that layout). The library is reloaded, every entry, folder and hash looked
// up, and a folder added, renamed and removed, each change saved. Nothing the file holds may
// crash or throw.
#include <cstdint>
#include <string>

#include "datalibraries/volumelibrary.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  const bool oldest = size >= 4 && (data[3] & 0x80) != 0;
  const OvFuzz::Split input = OvFuzz::SplitInput(data, size);
  static const std::filesystem::path folder =
      std::filesystem::path(VolumeLibrary().GetFilePath()).parent_path();
  OvFuzz::Empty(folder);
  const std::filesystem::path file =
      folder / (oldest ? "ProjectLibrary.json" : "OrvantaProjectsLibrary.json");
  OvFuzz::WriteBytes(file, reinterpret_cast<const uint8_t*>(input.first.data()),
                     input.first.size());

  VolumeLibrary library;
  library.ReloadLibrary();
  for (const VolumeLibrary::LibraryEntry& entry : library.GetLibraryEntries()) {
    library.HasEntry(entry.name);
    library.GetEntryFromPath(entry.path);
    library.HasProjectFile(entry.path);
    library.GetProjectByHash(library.GetHashByProject(entry.name));
    VolumeLibrary::LibraryEntry::GetTypeString(entry.type);
  }
  for (bool synced : {false, true}) {
    const std::vector<std::string> folders = library.GetFolders(synced);
    if (!folders.empty()) library.UpdateFolder(folders[0], folders[0] + "\\renamed", synced);
    library.AddFolder("added", synced);
    library.DeleteFolder("added", true, synced);
  }
  return 0;
}
