// SupplementalFileManager: shows one supplemental file at a time, a picture (.png) or a saved
// view (.ovc card), on the room's screen, and steps through the supplemental library's active
// files as slides.
//
// Paths are library paths below the data root ("supplemental/lesson/cell.png"); a path that
// leaves the data root counts as not found. Pictures are letterboxed to 3:2 on a black
// canvas. While connected to other users (client state 2) nothing is shown directly: the
// picture (or the card's thumbnail) is sent, and shown when the shared world state names it
// (`Update`); during a narration replay the same path shows the pictures it recorded.
// Outside a presentation the bytes come from the library's files; while one plays, from its
// embedded files; otherwise from the picture that last arrived through the shared state.
// Working files in the data root, replaced each time, only on the frame thread:
// "_ovcThumbnail.png" (the card being shown) and "_supplementalImage.png" (received bytes).
// Nothing reports an error: a missing file or a name found nowhere leaves the screen as it was.
// Ownership: Core owns the manager. Tasks queued for sending read a file on a worker and
// hand the bytes to the multiplayer client on the frame thread, when the manager still lives.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

#include "foundation/voxels/raster.h"
#include "qfframework/qffilesystem/qffilehandle.h"

class Core;

class SupplementalFileManager {
 public:
  using Path = boost::filesystem::path;

  // Nothing shown; the slide index one past the active files.
  explicit SupplementalFileManager(Core* core);
  SupplementalFileManager(const SupplementalFileManager&) = delete;
  SupplementalFileManager& operator=(const SupplementalFileManager&) = delete;

  // Shows the file (an empty path, or any format but PNG and OVC, clears the screen). A path
  // not found does nothing.
  void SetDisplayImage(const Path& path);
  // Shows slide `index` of the active files: past the end starts at the first; negative, or
  // the list's length, clears the screen and leaves the index at the length.
  void SetSlideIndex(int index);
  int GetSlideIndex() const { return m_slideIndex; }
  // The file name of what is shown ("" when nothing).
  std::string GetDisplayImageName() const { return m_displayImageName; }
  // For fixtures that stand a shown picture in without showing it.
  void SetDisplayImageName(const std::string& name) { m_displayImageName = name; }
  // Once a frame: follows the shared world state's picture (while connected or replaying a
  // narration) and a changed active directory of the library.
  void Update();
  // Restores the saved view of the card file (a library path).
  void LaunchOVC(const Path& path);
  // The card file LaunchOVC was last given.
  const std::string& GetLastLaunched() const { return m_launched; }

  // A picture on a canvas of 3:2 (w x trunc(w * 2/3) when w / h >= 1.5, else trunc(h * 1.5)
  // x h), centred, the rest zero.
  static Raster Letterbox(const Raster& picture);

 private:
  void ShowPNGFile(const Path& path);
  void DisplayPNG(const std::string& name);
  void DisplayOVC(const Path& path);
  void ClearDisplayImage();
  // Shows the file `show`, or when there is none the fallback bytes written out; a recording
  // then notes `sentName`.
  void Present(Path show, const QF::FileHandle& fallback, const std::string& sentName);
  // Reads a PNG file, letterboxes it and puts it on the room's screen; false when it did
  // not read.
  bool ShowOnScreen(const Path& absolute);
  // The fallback bytes written to "_supplementalImage.png"; its path, or "" when empty.
  Path WriteReceived(const std::string& bytes) const;
  // A card's full picture written to "_ovcThumbnail.png"; its path, or "" when it has none.
  Path WriteCardPicture(const std::string& base64) const;
  void SendImageTask(const Path& path);
  void SendCardThumbnailTask(const Path& path);
  int ClientState() const;

  Core* m_core = nullptr;
  std::string m_lastSharedName = "\n";
  std::string m_displayImageName;
  int m_slideIndex = 0;
  std::string m_launched;
  std::shared_ptr<SupplementalFileManager*> m_self =
      std::make_shared<SupplementalFileManager*>(this);
};
