// NarrationLibrary: lists the narrations of the narration folder.
//
// So far it is created and reloaded in Core's order and lists nothing; its file comes with the
// data libraries.
// Thread safety: the frame thread.
#pragma once


class NarrationLibrary {
 public:
  NarrationLibrary() = default;
  NarrationLibrary(const NarrationLibrary&) = delete;
  NarrationLibrary& operator=(const NarrationLibrary&) = delete;
  // Reads "narrationLibrary.json".
  void ReloadLibrary() {}
};
