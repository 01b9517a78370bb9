// The volume library lists the user's projects. So far only its entry record exists, as the
// host sees it in lists; the library and its file come with the library itself.
#pragma once

#include <cstdint>
#include <string>

class VolumeLibrary {
 public:
  // One project of the library; a plain value. The default entry is also what a lookup
  // answers when it finds nothing.
  struct LibraryEntry {
    enum Type : int32_t { DENSE = 0, SPARSE = 1 };
    enum Signed : int32_t { NOT_SIGNED = 0, SIGNED = 1, UNKNOWN = 2 };

    Type type = DENSE;
    std::string path;         // absolute path of the project file
    std::string displayPath;  // library folder the entry is shown in; "" is the top level
    std::string notes;
    std::string name;  // unique in the library
    std::string voxelSize;
    std::string thumbnail;
    std::string creationDate;
    std::string dataType;
    int32_t isSigned = UNKNOWN;
    int32_t grade = 0;
    bool mandatory = false;
    bool local = true;  // false for a remote project
  };
};
