// Preview: a board of preview images (supplemental files, cards) shown in the room.
//
// So far it is created, given Core, told to load its entries and advanced; its entries and
// drawing come with the presentations. Core destroys whichever preview is installed through
// the virtual destructor.
// Thread safety: the frame thread.
#pragma once

class Core;

class Preview {
 public:
  Preview() = default;
  virtual ~Preview() = default;
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;

  void SetCore(Core* core) { m_core = core; }
  virtual void Update(float) {}
  // Reads the entries (supplemental library, card thumbnails).
  virtual void LoadEntries() {}
  // Whether the previews are shown mirrored; both kinds of preview answer true.
  virtual bool IsFlipped() { return true; }
  // Step the slide on show through the active supplemental files: forwards past the last
  // to none shown and then to the first again, backwards from the first to none shown.
  void ShowNext();
  void ShowPrevious();
  // Marks the entries for rebuilding at the next update (the active slides changed).
  void SetDirty(bool dirty) { m_dirty = dirty; }
  bool IsDirty() const { return m_dirty; }

 protected:
  Core* m_core = nullptr;
  bool m_dirty = false;
};
