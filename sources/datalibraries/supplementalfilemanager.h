// SupplementalFileManager: moves supplemental files between users and folders.
//
// So far it is created and advanced in the application's order; transfers come with the data
// libraries.
// Thread safety: the frame thread.
#pragma once

class Core;

class SupplementalFileManager {
 public:
  explicit SupplementalFileManager(Core*) {}
  SupplementalFileManager(const SupplementalFileManager&) = delete;
  SupplementalFileManager& operator=(const SupplementalFileManager&) = delete;
  void Update() {}
};
