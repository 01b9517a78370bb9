/*
 * Puts a picture, or the picture stored in a card, on the room's screen, or sends it to the
 * session while connected. SetDisplayImage picks the route from the file format and client state;
 * the local routes meet in Present, which shows a file or first writes fallback bytes to a working
 * file. Update, run each frame, compares the shared name with m_lastSharedName to notice a change
 * and with m_displayImageName to skip what is already shown. Sending runs as a task whose
 * completion reaches the manager through a weak pointer to m_self, so it does nothing once the
 * manager is gone.
 */
#include "datalibraries/supplementalfilemanager.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "capture/saveimage.h"
#include "core.h"
#include "datalibraries/libraryfiles.h"
#include "datalibraries/presentationfile.h"
#include "datalibraries/supplementallibrary.h"
#include "foundation/voxels/readers/pngreader.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/cardmanager.h"
#include "presentations/podium.h"
#include "presentations/presentationmanager.h"
#include "presentations/preview.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/stringconversions.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"

namespace {

// These numbers are compared with states that other classes return: the first two with
// ClientState(), the next with PresentationManager::GetState(), the last two with
// NarrationPlayer::GetState(). They have to be kept equal to those values by hand, since the
// compiler does not notice a renumbering.
constexpr int kConnected = 2;
constexpr int kRecording = 3;
constexpr int kPresentationPlaying = 1;
constexpr int kNarrationPlaying = 2;
constexpr int kNarrationPaused = 3;
const char kCardPicture[] = "_ovcThumbnail.png";
const char kReceivedPicture[] = "_supplementalImage.png";

using Path = SupplementalFileManager::Path;

// A library path that stays below the data root: relative, no ".." component.
bool InsideDataRoot(const Path& path) {
  // The test looks at the text of the path alone. "a/../b.png" is refused although it would end up
  // inside, while "a..b.png" passes because ".." must be a whole component. An empty path passes
  // too, which SetSlideIndex relies on to clear the screen.
  if (path.has_root_path()) return false;
  for (const Path& part : path)
    if (part == "..") return false;
  return true;
}

std::string FileName(const Path& path) {
  return path.filename().string();
}

QF::FileHandle EmptyFile() {
  return QF::FileHandle(new QF::MemoryFileAppenable(), {});
}

QF::FileHandle MemoryFileOf(const std::vector<uint8_t>& bytes) {
  auto* memory = new QF::MemoryFileAppenable();
  QF::FileHandle file(memory, {});
  // An empty vector may give a null data pointer, so nothing is written for it.
  if (!bytes.empty()) file.Write(bytes.data(), bytes.size());
  // Writing leaves the position at the end; a reader has to start at the first byte.
  file.Seek(0);
  return file;
}

// The first plane of a PNG file as a raster whose first row is the picture's bottom; an
// empty raster when it does not read.
Raster ReadPicture(const Path& absolute) {
  // A reader that throws is logged and turned into an empty raster, so callers need only test the
  // size and never handle exceptions for a damaged picture.
  try {
    DataProvider reader = OpenPNGs({absolute.string()});
    const glm::ivec3 size = reader.Valid() ? reader.GetSize() : glm::ivec3(0);
    if (size.x <= 0 || size.y <= 0) return Raster();
    return reader.ReadBlock(glm::ivec3(0), glm::ivec3(size.x, size.y, 1), 0).MirrorY();
  } catch (const std::exception& error) {
    PrintFunc(1, "Supplemental picture %s not read: %s", absolute.c_str(), error.what());
    return Raster();
  }
}

// Writes bytes to a working file of the data root; false (logged) when that failed.
bool WriteWorkingFile(const Path& absolute, const std::string& bytes) {
  std::string error;
  // Mode 0600 lets only the owning user read and write the file.
  if (DataLibraries::ReplaceFileContent(absolute, bytes, 0600, error)) return true;
  PrintFunc(2, "Writing the picture failed for %s: %s", absolute.c_str(), error.c_str());
  return false;
}

QF::FileHandle SharedPicture(Core& core) {
  StateSync::WorldState* shared = core.GetWorldState();
  // Without a world state the handle is empty, which Present checks with Valid() before reading.
  return shared ? shared->GetSupplementalImageFile() : QF::FileHandle();
}

bool PresentationPlaying(Core& core) {
  PresentationManager* presentations = core.GetPresentationManager();
  return presentations && presentations->GetState() == kPresentationPlaying;
}

// The stored path of the library's first file of `format` named `name`, or "".
Path LibraryFile(Core& core, SupplementalLibrary::SupplementalFileFormat format,
                 const std::string& name) {
  SupplementalLibrary* library = core.GetSupplementalLibrary();
  if (!library) return {};
  // The map is a local copy, so the loop below does not depend on the library staying unchanged.
  // The first match in list order wins when several folders hold a file of this name.
  const std::map<SupplementalLibrary::SupplementalFileFormat, std::vector<Path>> files =
      library->GetFiles();
  const auto kind = files.find(format);
  if (kind == files.end()) return {};
  for (const Path& path : kind->second)
    if (FileName(path) == name) return path;
  return {};
}

}  // namespace

SupplementalFileManager::SupplementalFileManager(Core* core) : m_core(core) {
  // An index equal to the number of active files means no slide: with 5 files it starts at 5, and
  // a step to 6 wraps to slide 0 in SetSlideIndex.
  if (SupplementalLibrary* library = m_core ? m_core->GetSupplementalLibrary() : nullptr)
    m_slideIndex = int(library->GetActiveFilesList().size());
}

int SupplementalFileManager::ClientState() const {
  MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  // 0 stands for no core or no client. It equals neither kConnected nor kRecording, so code that
  // has matched one of those may use the client pointer without a null check.
  return client ? int(client->GetState()) : 0;
}

Raster SupplementalFileManager::Letterbox(const Raster& picture) {
  const glm::ivec3 size = picture.GetSize();
  const int w = size.x, h = size.y;
  if (w <= 0 || h <= 0) return Raster();
  // A 1600 x 900 picture has ratio 1.78 and gets a 1600 x 1066 canvas; an 800 x 800 one has ratio
  // 1 and gets 1200 x 800.
  const glm::ivec2 canvas = float(w) / float(h) >= 1.5f ? glm::ivec2(w, int(float(w) * 0.6666667f))
                                                        : glm::ivec2(int(float(h) * 1.5f), h);
  // Taking the larger value keeps the canvas at least as big as the picture whatever float
  // rounding does, so the offsets below cannot turn negative.
  Raster out = Raster::ConstructEmpty(
      picture.GetDataType(),
      glm::ivec3(std::max(canvas.x, w), std::max(canvas.y, h), std::max(size.z, 1)));
  // Centres the picture: 900 rows on a canvas of 1066 start at row 83, 800 columns on 1200 start
  // at column 200.
  out.Place(picture,
            glm::ivec3((out.GetSize().x - w) / 2, int(float(out.GetSize().y - h) * 0.5f), 0));
  return out;
}

void SupplementalFileManager::SetDisplayImage(const Path& path) {
  if (!m_core) return;
  // The narration is told of the file before the path is checked, so it also hears of one that is
  // then not found.
  if (NarrationPlayer* narration = m_core->GetNarrationPlayer())
    narration->RequireSupplementalFile(FileName(path));
  boost::system::error_code code;
  // The error_code overload does not throw; a path that cannot be examined counts as not found.
  if (!InsideDataRoot(path) ||
      !boost::filesystem::exists(DataLibraries::DataPath(path.string()), code))
    return;
  switch (SupplementalLibrary::GetFileFormat(path)) {
    case SupplementalLibrary::PNG:
      ShowPNGFile(path);
      break;
    case SupplementalLibrary::OVC:
      // m_displayImageName stays unchanged here. Were it set now, Update would take the card for
      // already shown when the shared state names it, and would skip it.
      if (ClientState() == kConnected) {
        SendCardThumbnailTask(path);
        return;
      }
      // DisplayOVC gets the whole path, not just the name, because a card embedded in a
      // presentation is matched by that full text.
      m_displayImageName = FileName(path);
      DisplayOVC(path);
      break;
    default:
      // An empty path ends here as well: it has no extension, so GetFileFormat calls it Folder.
      ClearDisplayImage();
  }
}

void SupplementalFileManager::ShowPNGFile(const Path& path) {
  if (ClientState() == kConnected) {
    SendImageTask(path);  // shown when the session names it
    return;
  }
  m_displayImageName = FileName(path);
  if (path.empty())
    ClearDisplayImage();
  else
    DisplayPNG(FileName(path));
}

void SupplementalFileManager::ClearDisplayImage() {
  m_displayImageName.clear();
  // Unlike showing, clearing acts on the local screen at once, even while connected. The empty
  // name then goes to the client when connected and when recording.
  if (RoomManager* room = m_core->GetRoom()) room->SetDisplayState(0);
  const int state = ClientState();
  if (state == kConnected || state == kRecording)
    m_core->GetMultiplayerClient()->UpdateSupplementalImage("", EmptyFile());
}

Path SupplementalFileManager::WriteReceived(const std::string& bytes) const {
  if (bytes.empty()) return {};
  const Path target = DataLibraries::DataPath(kReceivedPicture);
  return WriteWorkingFile(target, bytes) ? target : Path();
}

Path SupplementalFileManager::WriteCardPicture(const std::string& base64) const {
  const std::string bytes = Base64Decode(base64);
  // A card without a picture, including a default CardRecord, decodes to nothing; the empty path
  // then makes Present use its fallback.
  if (bytes.empty()) return {};
  const Path target = DataLibraries::DataPath(kCardPicture);
  return WriteWorkingFile(target, bytes) ? target : Path();
}

bool SupplementalFileManager::ShowOnScreen(const Path& absolute) {
  // A file that does not read passes through as an empty raster, since Letterbox returns one for a
  // zero size, and is caught by the test below.
  const Raster canvas = Letterbox(ReadPicture(absolute));
  if (!canvas.Valid() || canvas.GetSize().x <= 0) return false;
  // A missing room still counts as shown, so a recording notes the name.
  if (RoomManager* room = m_core->GetRoom()) room->DisplayRaster(canvas, true);
  return true;
}

void SupplementalFileManager::Present(Path show, const QF::FileHandle& fallback,
                                      const std::string& sentName) {
  // The fallback serves only when no file was chosen. A chosen file that does not read leaves the
  // screen alone and is not replaced by the fallback.
  if (show.empty()) {
    const std::string bytes = fallback.Valid() ? fallback.ReadToString() : std::string();
    show = WriteReceived(bytes);
    if (show.empty()) return;  // the screen keeps what it shows
  }
  if (!ShowOnScreen(show)) return;
  // A recording notes which file was shown.
  if (ClientState() == kRecording)
    m_core->GetMultiplayerClient()->UpdateSupplementalImage(sentName, EmptyFile());
}

void SupplementalFileManager::DisplayPNG(const std::string& name) {
  QF::FileHandle fallback = SharedPicture(*m_core);
  Path show;
  if (PresentationPlaying(*m_core)) {
    const PresentationFile playing = m_core->GetPresentationManager()->GetCurrentPresentation();
    for (const PresentationFile::SupplementaryFile& file : playing.files)
      if (file.name == name) {
        // Replaces the shared picture as fallback. `show` stays empty in this branch, so Present
        // writes the embedded bytes to a working file and shows that.
        fallback = file.file;
        break;
      }
  } else {
    // A library file of this name takes precedence over the shared picture, which is used only
    // when none is found.
    const Path stored = LibraryFile(*m_core, SupplementalLibrary::PNG, name);
    if (!stored.empty()) show = DataLibraries::DataPath(stored.string());
  }
  Present(show, fallback, name);
}

void SupplementalFileManager::DisplayOVC(const Path& path) {
  Path show;
  if (PresentationPlaying(*m_core)) {
    const PresentationFile playing = m_core->GetPresentationManager()->GetCurrentPresentation();
    for (const PresentationFile::SupplementaryFile& file : playing.files) {
      if (file.name != path.string() || !file.file.Valid()) continue;
      CardRecord card;
      try {
        // The handle may have been read before, for instance when the same card is shown twice, so
        // reading starts from the beginning.
        file.file.Seek(0);
        QFSerialisation::Read(file.file, card);
      } catch (const std::exception& error) {
        PrintFunc(1, "Card %s is damaged: %s", file.name.c_str(), error.what());
        // Drops whatever was read before the error. The blank card yields no picture, and Present
        // falls back to the shared one.
        card = CardRecord();
      }
      show = WriteCardPicture(card.m_imageDataFull);
      break;
    }
  } else {
    // The argument is a library path from SetDisplayImage but a bare file name from Update;
    // FileName brings both to the same form.
    const Path stored = LibraryFile(*m_core, SupplementalLibrary::OVC, FileName(path));
    if (!stored.empty())
      show = WriteCardPicture(
          CardManager::GetSupplementalCard(DataLibraries::DataPath(stored.string()))
              .m_imageDataFull);
  }
  Present(show, SharedPicture(*m_core), path.string());
}

void SupplementalFileManager::SendImageTask(const Path& path) {
  const Path absolute = DataLibraries::DataPath(path.string());
  const std::string name = FileName(path);
  // The task holds no owning pointer, so a pending send does not keep m_self alive. lock() fails
  // once the manager is destroyed.
  std::weak_ptr<SupplementalFileManager*> self = m_self;
  TaskManager::GetInstance()->AddTask(
      new TaskManager::Task([absolute, name, self](std::function<void()>& completion) {
        std::string bytes;
        // Returning before `completion` is set means nothing is sent for an unreadable file.
        if (!DataLibraries::ReadWholeFile(absolute, bytes)) return;
        // The client is the frame thread's: the bytes go to it from there.
        completion = [self, name, bytes = std::move(bytes)] {
          if (const auto manager = self.lock())
            if (MultiplayerClient* client = (*manager)->m_core->GetMultiplayerClient())
              client->UpdateSupplementalImage(
                  name, MemoryFileOf(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        };
      }));
}

void SupplementalFileManager::SendCardThumbnailTask(const Path& path) {
  const Path absolute = DataLibraries::DataPath(path.string());
  const std::string name = FileName(path);
  std::weak_ptr<SupplementalFileManager*> self = m_self;
  TaskManager::GetInstance()->AddTask(
      new TaskManager::Task([absolute, name, self](std::function<void()>& completion) {
        const std::string picture =
            Base64Decode(CardManager::GetSupplementalCard(absolute).m_imageDataFull);
        if (picture.empty()) return;
        // A private working file of this task: the frame thread writes "_ovcThumbnail.png".
        std::string scratch = DataLibraries::DataPath("_ovcSendXXXXXX").string();
        // mkstemp replaces the six X characters inside `scratch` itself, so afterwards the string
        // names the file really created.
        const int fd = mkstemp(scratch.data());
        if (fd < 0) return;
        // A short write counts as a failure, so a cut-off picture is not read or sent.
        const bool written = ::write(fd, picture.data(), picture.size()) == ssize_t(picture.size());
        ::close(fd);
        Raster image = written ? ReadPicture(scratch) : Raster();
        ::unlink(scratch.c_str());
        if (!image.Valid() || image.GetSize().x <= 0) return;
        // ReadPicture gives the bottom row first; Raster2PNG writes it last again.
        const std::vector<uint8_t> png = Raster2PNG(image.Resize(glm::ivec3(640, 360, 1)));
        completion = [self, name, png] {
          if (const auto manager = self.lock())
            if (MultiplayerClient* client = (*manager)->m_core->GetMultiplayerClient())
              client->UpdateSupplementalImage(name, MemoryFileOf(png));
        };
      }));
}

void SupplementalFileManager::SetSlideIndex(int index) {
  SupplementalLibrary* library = m_core ? m_core->GetSupplementalLibrary() : nullptr;
  if (!library) return;
  const std::vector<Path> slides = library->GetActiveFilesList();
  const int count = int(slides.size());
  // This must come before the next test. With 3 slides, 4 becomes 0 and shows the first, while 3
  // and -1 clear the screen. With no slides, 1 becomes 0, which equals the count and clears too.
  if (index > count) index = 0;  // stepping past the end starts again
  if (index < 0 || index == count) {
    m_slideIndex = count;
    SetDisplayImage(Path());
    return;
  }
  // The index is kept even if the file turns out to be missing, so the next step moves on from it.
  m_slideIndex = index;
  SetDisplayImage(slides[size_t(index)]);
}

void SupplementalFileManager::Update() {
  if (!m_core) return;
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const int narrationState = narration ? narration->GetState() : 0;
  StateSync::WorldState* shared = m_core->GetWorldState();
  if (shared && (narrationState == kNarrationPlaying || narrationState == kNarrationPaused ||
                 ClientState() == kConnected)) {
    const std::string name = shared->GetSupplementalImageName();
    // Acting only on a change lets a picture chosen locally stay until the shared name next
    // differs.
    if (name != m_lastSharedName) {
      m_lastSharedName = name;
      if (name != m_displayImageName) {
        if (name.empty()) {
          ClearDisplayImage();
        } else {
          m_displayImageName = FileName(name);
          switch (SupplementalLibrary::GetFileFormat(name)) {
            case SupplementalLibrary::PNG:
              DisplayPNG(m_displayImageName);
              break;
            case SupplementalLibrary::OVC:
              DisplayOVC(m_displayImageName);
              break;
            default:
              break;
          }
        }
      }
    }
  } else {
    // "\n" serves as a name no picture is expected to have, so the first shared name counts as a
    // change, even an empty one.
    m_lastSharedName = "\n";  // taken up again as soon as a session or replay starts
  }
  SupplementalLibrary* library = m_core->GetSupplementalLibrary();
  if (library && library->GetIsActiveDirectoryDirty()) {
    // The old index may point into a different list, so the position goes back to no slide.
    m_slideIndex = int(library->GetActiveFilesList().size());
    if (Podium* podium = m_core->GetPodium())
      if (Preview* slides = podium->GetSlidePreview()) slides->SetDirty(true);
    // Cleared even without a podium; otherwise the slide index would be reset on every frame.
    library->SetIsActiveDirectoryDirty(false);
  }
}

void SupplementalFileManager::LaunchOVC(const Path& path) {
  // Noted before the checks, so GetLastLaunched also reports a path that is then refused.
  m_launched = path.string();
  CardManager* cards = m_core ? m_core->GetCardManager() : nullptr;
  if (!cards || !InsideDataRoot(path)) return;
  const CardRecord card = CardManager::GetSupplementalCard(DataLibraries::DataPath(path.string()));
  if (card.m_has_2)
    cards->RestoreState(card, card.m_projectName_2);
  else
    cards->RestoreState(card, true, false);
}
