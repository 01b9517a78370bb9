/*
 * Captures the user's viewpoint and the open projects as cards, stores them in a LevelDB database
 * or in single files, and brings the engine back to a stored card. Saving encodes the picture and
 * writes the card on a task worker, then reports through a completion. Restoring either announces
 * the card's projects to the shared session or queues a main-thread task that clears the menus,
 * opens the projects and ends in FinishRestore, or in AbandonOpening when an exception is thrown.
 * Queued work holds a weak reference to m_self, so it does nothing to a manager that is gone.
 * Without a database the storage methods return empty results or false.
 */
#include "presentations/cardmanager.h"

#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <sstream>

#include <boost/filesystem/operations.hpp>

#include <json/writer.h>
#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <glm/gtc/quaternion.hpp>

#include "capture/saveimage.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "hud/hud.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/keyframemanager.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/densevoxelviewerstate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "platform/csharpcallback.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "projectfileio/projectio.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "qfframework/stringconversions.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// One line feed: no project in that slot.
const char* const kNoProject = "\n";
constexpr int kNarrationPlaying = 2;

// The names of the projects the shared session has open (sections 0 and 1; empty: none said).
struct SessionNames {
  std::string opened;
  std::string attached;
};

// Without a world state both names stay empty, which then compare equal to a card that names no
// projects.
SessionNames ReadSessionNames(Core& core) {
  SessionNames names;
  if (StateSync::WorldState* shared = core.GetWorldState()) {
    shared->ReadSection(0, names.opened);
    shared->ReadSection(1, names.attached);
  }
  return names;
}

bool IsConnected(Core& core) {
  MultiplayerClient* client = core.GetMultiplayerClient();
  return client && client->GetState() == MultiplayerClient::State::Connected;
}

// The render settings of a card: the JSON text handed over as one string value.
void ApplyShaderSettings(VoxelProject& project, const std::string& settings) {
  // A card without settings leaves the project's own in place and shares nothing.
  if (settings.empty()) return;
  if (RenderSchemes* schemes = project.GetRenderSchemes())
    schemes->Deserialize(Json::Value(settings));
  project.ShareProjectSettings();
}

// Where the picture of a card goes below the pictures folder.
std::string PicturePath(const std::string& project) {
  // A project called a/b gives the folder a_b, so its pictures stay one level below the pictures
  // folder; a card without a project goes to Cards.
  return CardManager::SafePathComponent(project.empty() ? "Cards" : project) + "/" +
         QF::FileSystem::GenDateTimeSecStr() + ".png";
}

// LevelDB keeps keys in byte order, so the shared "project::" prefix puts the cards of one project
// side by side. GetProjectCards depends on that.
std::string CardKey(const std::string& project, const std::string& id) {
  return project + "::" + id;
}

// Reads one card from bytes owned by the caller; a damaged card throws the serialisation error.
CardRecord DecodeCard(const char* data, size_t size) {
  CardRecord card;
  // The memory file refers to the caller's bytes without copying them, so they must stay valid
  // until this read returns.
  QFSerialisation::Read(
      QF::FileHandle(new QF::MemoryFileNoCopy(static_cast<const void*>(data), size), {}), card);
  return card;
}

std::string EncodeCard(const CardRecord& card) {
  auto* memory = new QF::MemoryFileAppenable();
  QF::FileHandle file(memory, {});  // owns `memory`
  QFSerialisation::Write(file, card);
  // The bytes are copied into the string before `file` goes out of scope and takes `memory` with
  // it.
  return std::string(reinterpret_cast<const char*>(memory->GetPointerConst()), memory->GetSize());
}

void WarnDamaged(const std::string& where, const std::exception& error) {
  PrintFunc(1, "Card %s is damaged: %s", where.c_str(), error.what());
}

// The placement of a project as a card keeps it.
struct Placement {
  glm::vec3 position{0.0f};
  // The constructor takes w first, so this is the identity rotation, kept for a project without a
  // transformation.
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};
};

Placement PlacementOf(BaseProject& project) {
  Placement placement;
  if (ITransformation* transformation = project.GetTransformation()) {
    placement.position = transformation->GetWorldPosition();
    placement.rotation = glm::quat_cast(glm::mat3(transformation->GetWorldRotation()));
    placement.scale = glm::vec3(transformation->GetScale());
  }
  return placement;
}

// A project's render schemes as the styled JSON text a card keeps.
std::string SettingsText(VoxelProject& project) {
  RenderSchemes* schemes = project.GetRenderSchemes();
  // The empty text given here is what ApplyShaderSettings later skips.
  if (!schemes) return {};
  std::ostringstream text;
  text << schemes->Serialize();
  return text.str();
}

// Turns the world about z so that the user faces as in the card, and moves it so that the
// head lands on the card's viewpoint; the desktop camera looks the same way.
void TurnAndMoveWorld(Core& core, const CardRecord& card) {
  QF::VRWorldTransform* world = core.GetVRWorldTransform();
  if (!world) return;
  // The view looks along negative z. The w of 0 makes this a direction, so the matrix's
  // translation has no effect on it.
  const glm::vec4 v = world->GetRotatedViewMatrix() * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
  const float a1 = std::atan2(v.y, v.x);
  const glm::mat3 m = glm::mat3_cast(card.m_user_rotation);
  // The negated third column is the card's rotation applied to (0, 0, -1), the same forward axis
  // as above.
  const glm::vec3 f = -m[2];
  const float a2 = std::atan2(f.y, f.x);
  // Only the heading in the xy plane is matched, not the tilt of the head. Facing 30 degrees with
  // a card at 90 adds 60 degrees to the world's angle (the code works in radians).
  world->SetRotationAngle(world->GetRotationAngle() + (a2 - a1));
  // Read after the turn, so that the offset below is worked out for the world as it now stands.
  const glm::vec3 head = world->GetHeadWorldPosition();
  // Shifts the world by what the head is short of the card's viewpoint. On one axis, a card at 5,
  // a head at 2 and a world at 1 give 5 - 2 + 1 = 4: the world moves by 3, and so does the head,
  // to 5.
  const glm::vec3 position = card.m_user_position - head + world->GetPosition();
  world->SetPosition(position);
  world->StartMoveTo(position);
  if (QF::Camera* camera = core.GetCamera()) camera->SetViewDirection(f);
}

// Callbacks are optional; one that was not set is skipped.
void PerformVoid(CSharpCallback* callback) {
  if (callback) callback->PerformVoidCallback();
}

}  // namespace

CardManager::CardManager(Core* core) : m_core(core) {
  OpenDatabase();
}

// A manager without a core still opens the database and can store and read cards, but its restore
// calls return at once and CreateCard gives a default record.
CardManager::CardManager() {
  OpenDatabase();
}

CardManager::~CardManager() = default;

// On any failure m_cardDatabase stays null, and that null is what the other methods test before
// they touch storage.
void CardManager::OpenDatabase() {
  // Another running engine holds the database; this one keeps no cards.
  if (m_core && m_core->IsSecondEngine()) return;
  const boost::filesystem::path folder =
      QF::FileSystem::GetAbsolutePath("cards", QF::Location::LocalAppData);
  leveldb::Options options;
  options.create_if_missing = true;
  options.compression = leveldb::kSnappyCompression;
  leveldb::DB* database = nullptr;
  leveldb::Status status = leveldb::Status::IOError("no folder for the cards");
  try {
    boost::filesystem::create_directories(folder.parent_path());
    // The cards are this user's alone, like every other store of the engine.
    Platform::MakeOwnerOnlyFolder(folder.string());
    status = leveldb::DB::Open(options, folder.string(), &database);
    if (status.ok()) Platform::MakeOwnerOnlyFolder(folder.string());
  } catch (const std::exception& error) {
    // A file system exception becomes a LevelDB status, so both kinds of failure take the one
    // reporting path below.
    status = leveldb::Status::IOError(error.what());
  }
  if (status.ok()) {
    // LevelDB hands over a raw pointer that the caller must delete; from here the shared pointer
    // owns it, and running save tasks may hold it too.
    m_cardDatabase.reset(database);
    return;
  }
  PrintFunc(1, "The card database %s did not open: %s", folder.c_str(), status.ToString().c_str());
  // The failure is logged in every case, but the user is told only when childWindow is set and the
  // selector is not binding SteamVR by itself.
  if (!m_core || !ConfigManager::GetBoolVariable("childWindow")) return;
  VRSelector* selector = m_core->GetVRSelector();
  if (selector && selector->GetAutoBindSteamVR()) return;
  NotificationMessage("%s",
                      "Orvanta can't seem to access your cards. Card features will be disabled "
                      "for now, and pictures taken in Orvanta will just be saved in your user "
                      "pictures directory.");
}

// Makes a random (version 4) UUID as 32 hexadecimal digits without dashes. The text holds no
// colon, so GetProjectCards can cut it off a key at the last one.
std::string CardManager::NewCardId() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may be interrupted or return fewer bytes than asked for, so the loop goes on from
    // what it has.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += size_t(n);
    } else if (n < 0 && errno != EINTR) {
      // The kernel's source does not fail once it is seeded; keep going, but say so.
      PrintFunc(2, "getrandom failed for a card identifier: %s", std::strerror(errno));
      break;
    }
  }
  // These two lines set the version and variant bits of a UUID and keep the other bits random:
  // 0xA7 in byte 6 becomes 0x47, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  char text[33];
  // Each call writes two digits and a terminator, which the next call overwrites; the last
  // terminator takes the 33rd character.
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return std::string(text, 32);
}

// Takes a snapshot in memory only; storing it is left to SaveCard, SaveCardToDB or SaveCardToFile.
// Parts that the core does not have at the moment keep the record's defaults.
CardRecord CardManager::CreateCard() const {
  CardRecord card;
  if (!m_core) return card;
  if (QF::VRWorldTransform* world = m_core->GetVRWorldTransform()) {
    card.m_user_position = world->GetHeadWorldPosition();
    card.m_user_rotation = glm::quat_cast(glm::mat3(world->GetRotatedViewMatrix()));
    // FinishRestore chooses by this flag: with a pose it restores frame, settings and viewpoint,
    // without one it opens the project at its first frame.
    card.m_hasPose = true;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills a local structure, where localtime would use one shared by all threads.
  localtime_r(&now, &local);
  char title[32];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. The result is fourteen
  // digits, year first, so titles sort by time.
  std::snprintf(title, sizeof title, "%04u%02u%02u%02u%02u%02u", unsigned(local.tm_year + 1900),
                unsigned(local.tm_mon + 1), unsigned(local.tm_mday), unsigned(local.tm_hour),
                unsigned(local.tm_min), unsigned(local.tm_sec));
  card.m_title = title;
  card.m_description = "No Description";
  if (BaseProject* project = m_core->GetProject()) {
    const Placement placement = PlacementOf(*project);
    card.m_scene_position = placement.position;
    card.m_scene_rotation = placement.rotation;
    card.m_scene_scale = placement.scale;
    card.m_projectName = project->GetProjectName();
    // Only a volume project has a frame and render settings; for other kinds the card keeps just
    // name and placement.
    if (VoxelProject* volume = project->ToVoxelProject()) {
      card.m_currentFrame = volume->GetCurrentFrameId();
      card.m_shaderSettings = SettingsText(*volume);
    }
  }
  if (VoxelProject* attached = m_core->GetAttachedProject()) {
    const Placement placement = PlacementOf(*attached);
    // Restore opens a second project only when this is set. No frame is stored for it, so it comes
    // back at its first frame.
    card.m_has_2 = true;
    card.m_position_2 = placement.position;
    card.m_rotation_2 = placement.rotation;
    card.m_scale_2 = placement.scale;
    card.m_projectName_2 = attached->GetProjectName();
    card.m_shaderSettings_2 = SettingsText(*attached);
  }
  return card;
}

// Turns any text into a single folder or file name. Separators go first and pairs of dots after
// them, so "../x" becomes ".._x" and then "___x"; an empty name becomes "_".
std::string CardManager::SafePathComponent(const std::string& name) {
  std::string safe = name;
  for (char& c : safe)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  for (size_t at = safe.find(".."); at != std::string::npos; at = safe.find("..", at))
    safe.replace(at, 2, "__");
  return safe.empty() ? std::string("_") : safe;
}

// Returns the picture's path below the pictures folder at once, before the worker has written
// anything. Success or failure is known only when the completion runs.
std::string CardManager::SaveCard(CardRecord card, Raster image) {
  const std::string relative = PicturePath(card.m_projectName);
  std::weak_ptr<CardManager*> self = m_self;
  // The task's own reference keeps the database open even if the manager goes away before the
  // worker gets to it.
  std::shared_ptr<leveldb::DB> database = m_cardDatabase;
  TaskManager::GetInstance()->AddPriorityTask(
      new TaskManager::Task([self, database, card = std::move(card), image = std::move(image),
                             relative](std::function<void()>& completion) mutable {
        // Written here, on the worker, so that where it went is told once it is there.
        const boost::filesystem::path picture =
            QF::FileSystem::GetAbsolutePath(relative, QF::Location::UserPictures);
        // An error here is not reported on its own: without the folder the write below fails, and
        // `written` carries that on.
        boost::system::error_code ignored;
        boost::filesystem::create_directories(picture.parent_path(), ignored);
        const bool written = WritePngFileNow(image, picture.string());
        const std::vector<uint8_t> full = Raster2PNG(image);
        card.m_imageDataFull = Base64Encode(full.data(), unsigned(full.size()));
        const glm::ivec3 size = image.GetSize();
        // The thumbnail is an eighth of each side, so 1920 by 1080 gives 240 by 135. A side under
        // 8 would divide to 0, so such a picture gets no thumbnail.
        if (size.x >= 8 && size.y >= 8) {
          const std::vector<uint8_t> thumbnail =
              Raster2PNG(Resize(image, glm::ivec2(size.x / 8, size.y / 8)));
          card.m_imageDataThumbnail = Base64Encode(thumbnail.data(), unsigned(thumbnail.size()));
        }
        // The picture file does not depend on the database; without one, only the card is left
        // out.
        if (database) {
          const leveldb::Status status = database->Put(
              leveldb::WriteOptions(), CardKey(card.m_projectName, NewCardId()), EncodeCard(card));
          if (!status.ok())
            PrintFunc(2, "Saving the card of %s failed: %s", card.m_projectName.c_str(),
                      status.ToString().c_str());
        }
        completion = [self, picture, written] {
          // The lock fails once the manager is gone, and then neither the HUD nor the callback is
          // touched.
          std::shared_ptr<CardManager*> manager = self.lock();
          if (!manager) return;
          Core* core = (*manager)->m_core;
          if (written) {
            PrintFunc(0, "Saved image %s", picture.string().c_str());
            if (core && core->GetHUD()) core->GetHUD()->ShowMessage("Saved image " + picture.string(), 5000);
          } else if (core && core->GetHUD()) {
            // The writer has logged why.
            core->GetHUD()->ShowWarning("Could not save image", 4000);
          }
          // Runs whether or not the picture was written, so the callback marks the end of the
          // attempt, not its success.
          PerformVoid((*manager)->m_cardSavedCallback);
        };
      }));
  return relative;
}

// Stores under an identifier the caller chooses. LevelDB's Put replaces an existing value, so this
// also updates a card, while SaveCard makes a new key each time.
bool CardManager::SaveCardToDB(const std::string& project, const std::string& id,
                               const CardRecord& card) {
  if (!m_cardDatabase) return false;
  return m_cardDatabase->Put(leveldb::WriteOptions(), CardKey(project, id), EncodeCard(card)).ok();
}

// No database, an unknown key and damaged bytes all give a default record; of these, only the
// damaged card is logged.
CardRecord CardManager::GetCard(const std::string& project, const std::string& id) const {
  if (!m_cardDatabase) return CardRecord();
  const std::string key = CardKey(project, id);
  std::string value;
  if (!m_cardDatabase->Get(leveldb::ReadOptions(), key, &value).ok()) return CardRecord();
  try {
    return DecodeCard(value.data(), value.size());
  } catch (const std::exception& error) {
    WarnDamaged(key, error);
    return CardRecord();
  }
}

bool CardManager::DeleteCard(const std::string& project, const std::string& id) {
  if (!m_cardDatabase) return false;
  // LevelDB reports success for a key that does not exist, so true does not prove that there was a
  // card.
  return m_cardDatabase->Delete(leveldb::WriteOptions(), CardKey(project, id)).ok();
}

ProjectCards CardManager::GetProjectCards(const std::string& project) const {
  ProjectCards cards;
  if (!m_cardDatabase) return cards;
  std::unique_ptr<leveldb::Iterator> it(m_cardDatabase->NewIterator(leveldb::ReadOptions()));
  // Seek lands on the first key not below the project name. For Brain, keys in the order
  // Brain-old::a, Brain2::b, Brain::c, Brainstem::d are handled as skip, skip, keep, stop.
  for (it->Seek(project); it->Valid(); it->Next()) {
    const std::string key = it->key().ToString();
    const size_t colon = key.find(':');
    const std::string first = key.substr(0, colon);
    if (first == project) {
      const std::string id = key.substr(key.rfind(':') + 1);
      try {
        const leveldb::Slice value = it->value();
        // The slice points into the iterator's data and is valid only until Next, so the card is
        // decoded right here.
        cards[id] = DecodeCard(value.data(), value.size());
      } catch (const std::exception& error) {
        // A damaged card is logged and left out; the rest of the project's cards still load.
        WarnDamaged(key, error);
      }
      continue;
    }
    // Names that begin with the project's (Brain2, Brain-old) sort before "Brain::".
    if (cards.empty() && first.compare(0, project.size(), project) == 0) continue;
    // Either the project's run of keys is over or the scan has left every name that begins with
    // the project's.
    break;
  }
  return cards;
}

// The file holds the same bytes as a database value, and GetSupplementalCard reads them back.
bool CardManager::SaveCardToFile(const CardRecord& card, const boost::filesystem::path& path) {
  // A card file replaced as one step: a failed write leaves the earlier card in place.
  const std::string target = path.string();
  if (Platform::ReplaceFileContent(target, EncodeCard(card), Platform::ReplacementMode(target)))
    return true;
  PrintFunc(2, "Writing the card file %s failed", target.c_str());
  return false;
}

CardRecord CardManager::GetSupplementalCard(const boost::filesystem::path& path) {
  QF::FileHandle file =
      QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  CardRecord card;
  // A file that does not open gives a default record without a log entry.
  if (!file.Valid()) return card;
  try {
    QFSerialisation::Read(file, card);
  } catch (const std::exception& error) {
    WarnDamaged(path.string(), error);
    // A new record, because the failed read may have filled part of `card`.
    return CardRecord();
  }
  return card;
}

void CardManager::RefreshProjectTreeView() {
  PerformVoid(m_refreshProjectTreeViewCallback);
}

void CardManager::RefreshPresentationTreeView() {
  PerformVoid(m_refreshPresentationTreeViewCallback);
}

// Decides between asking the session to switch and opening the projects here. The card is taken by
// value, as the work runs after this call has returned.
void CardManager::RestoreState(CardRecord card, bool forceLocal, bool useSessionNames) {
  if (!m_core) return;
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const bool narrationPlaying = narration && narration->GetState() == kNarrationPlaying;
  const SessionNames session = ReadSessionNames(*m_core);
  // Both names must match; a card with the right first project but another second one still needs
  // a switch.
  const bool sessionHasThem =
      card.m_projectName == session.opened && card.m_projectName_2 == session.attached;
  // The session is told only when the caller does not want its names, no narration is playing and
  // it has other projects open. Then a connected client stops after the announcement unless
  // forceLocal is set; otherwise the card is also restored here.
  if (!useSessionNames && !narrationPlaying && !sessionHasThem) {
    // Keeps the card for the opening that follows the session's switch. The flag must be cleared
    // when a restore ends, which FinishRestore, AbandonOpening and a failed start in Restore do.
    m_restoringSharedCard = {true, card};
    if (MultiplayerClient* client = m_core->GetMultiplayerClient()) {
      client->UpdateOpenedProject(card.m_projectName);
      client->UpdateAttachedProject(card.m_projectName_2.empty() ? kNoProject
                                                                 : card.m_projectName_2);
    }
    // The session switches first; the application's opening restores the card afterwards.
    if (IsConnected(*m_core) && !forceLocal) return;
  }
  std::weak_ptr<CardManager*> self = m_self;
  TaskManager::GetInstance()->AddMainThreadTask(
      new std::function<void()>([self, card = std::move(card), forceLocal, useSessionNames] {
        if (std::shared_ptr<CardManager*> manager = self.lock())
          (*manager)->Restore(card, forceLocal, useSessionNames);
      }));
}

// Here the caller names the second project, and the card's own second project is ignored. No
// session check is made: RestoreWithAttached announces the names and opens the projects in the
// same task.
void CardManager::RestoreState(CardRecord card, const std::string& attachedProject) {
  if (!m_core) return;
  std::weak_ptr<CardManager*> self = m_self;
  TaskManager::GetInstance()->AddMainThreadTask(
      new std::function<void()>([self, card = std::move(card), attachedProject] {
        if (std::shared_ptr<CardManager*> manager = self.lock())
          (*manager)->RestoreWithAttached(card, attachedProject);
      }));
}

namespace {

// Builds, attaches and opens the second project of a card. Returns it, or null when opening
// never began.
VoxelProject* AttachProject(Core& core, const std::string& path) {
  // The unique pointer deletes the project if setting it up throws. After release the core has the
  // pointer, so an exception from OpenProjectFile leaves the project attached there.
  auto owned = std::make_unique<VoxelProject>(&core, true);
  owned->Init();
  owned->SetIsCurrent(false);
  owned->SetIsBound(true);
  VoxelProject* attached = owned.release();
  core.SetAttachedProject(attached);
  attached->ResetFrameHz();
  attached->OpenProjectFile(path.c_str(), true, true);
  return attached;
}

// Clears the menus and makes a fresh volume project current through the viewer state. Null
// when the card's project is not in the library or the viewer did not come up.
VoxelProject* StartProject(Core& core, const std::string& project,
                           VolumeLibrary::LibraryEntry& entry) {
  MenuStateMachine* menus = core.GetMenuStateMachine();
  VolumeLibrary* library = core.GetVolumeLibrary();
  menus->PopAllStates();
  // The menus are cleared before the library is asked, so a project that cannot start leaves the
  // user at the empty menu and not in the former project's menus.
  menus->PushState<EmptyMenuState>();
  if (!library->HasEntry(project)) return nullptr;
  entry = library->GetEntry(project);
  // The library can list a project whose files are missing; the user is then told which message
  // applies, and nothing is opened.
  const std::string missing = VolumeLibrary::MissingFileMessage(entry);
  if (!missing.empty()) {
    NotificationMessage("%s", missing.c_str());
    return nullptr;
  }
  menus->PushState<DenseVoxelViewerState>();
  // Read only after the push, because the viewer state is what brings up the new project.
  VoxelProject* volume = BaseProject::ToVoxelProject(core.GetProject());
  if (!menus->IsProjectStateCurrent()) return nullptr;
  return volume;
}

}  // namespace

// Opens the card's project, then its second one if there is one, and finishes in FinishRestore. It
// must run on the main thread, where RestoreState queues it.
void CardManager::Restore(const CardRecord& card, bool forceLocal, bool useSessionNames) {
  if (!m_core->GetMenuStateMachine() || !m_core->GetVolumeLibrary()) return;
  VolumeLibrary* library = m_core->GetVolumeLibrary();
  // Read again: the session may have switched since the call.
  const SessionNames session = ReadSessionNames(*m_core);
  const bool connected = IsConnected(*m_core);
  VolumeLibrary::LibraryEntry entry;
  // Follows the stage that is running (the card's name, then the first path, then the second), so
  // that AbandonOpening logs the project that failed.
  std::string opening = card.m_projectName;
  try {
    VoxelProject* volume = StartProject(*m_core, card.m_projectName, entry);
    if (!volume) {
      // FinishRestore will not run on this path, so the waiting card is released here.
      SetIsRestoringSharedCard(false);
      return;
    }
    opening = entry.path;
    // Outside a live session nobody else decides where the volume stands or how it looks:
    // it takes its place in the room and its own stored settings, which the local world
    // state then mirrors (kept back, the volume would take the world state's defaults).
    volume->OpenProjectFile(entry.path.c_str(), false, forceLocal || !connected);
    // The project takes the name the session uses, and the library entry under the other name is
    // removed. `entry` is a copy, so its fields stay usable after the deletion.
    if (entry.name != session.opened && useSessionNames) {
      volume->SetProjectName(session.opened);
      library->DeleteEntry(entry.name);
    }
    if (m_refreshProjectInfoCallback)
      m_refreshProjectInfoCallback->PerformVoidCallbackStringArg(entry.dataType);

    // A second project that the library does not know is passed over, and the first is still
    // restored.
    if (card.m_has_2 && library->HasEntry(card.m_projectName_2)) {
      const VolumeLibrary::LibraryEntry second = library->GetEntry(card.m_projectName_2);
      if (ProjectIO::IsAProjectFile(second.path)) {
        opening = second.path;
        VoxelProject* attached = AttachProject(*m_core, second.path);
        if (card.m_projectName_2 == session.attached || !useSessionNames) {
          attached->SetProjectName(card.m_projectName_2);
        } else {
          library->DeleteEntry(second.name);
          attached->SetProjectName(session.attached);
        }
        ApplyShaderSettings(*attached, card.m_shaderSettings_2);
        if (card.m_hasPose) {
          // The card's placement is set as the default before ResetPositionInRoom below is called,
          // so keep this order.
          attached->SetProjectDefaultScale(card.m_scale_2);
          attached->SetProjectDefaultRotation(card.m_rotation_2);
          attached->SetProjectDefaultPosition(card.m_position_2);
        }
        if (!connected || forceLocal) attached->ResetPositionInRoom();
        attached->LoadFirstFrame();
        attached->FadeBoundingBox();
      }
    }
    // With session names wanted, an entry Brain2 in a session that opened Brain goes on as Brain;
    // in the other cases the card's name stays.
    const bool cardName = entry.name == session.opened || !useSessionNames;
    FinishRestore(card, *volume, cardName ? card.m_projectName : session.opened,
                  !connected || forceLocal);
  } catch (const std::exception& error) {
    AbandonOpening(opening, error.what());
  }
}

// Differs from Restore in that it always opens locally, always resets the placement, and gives the
// second project neither settings nor a placement from the card.
void CardManager::RestoreWithAttached(const CardRecord& card, const std::string& attachedProject) {
  if (!m_core->GetMenuStateMachine() || !m_core->GetVolumeLibrary()) return;
  if (MultiplayerClient* client = m_core->GetMultiplayerClient()) {
    client->UpdateOpenedProject(card.m_projectName);
    client->UpdateAttachedProject(attachedProject.empty() ? kNoProject : attachedProject);
  }
  VolumeLibrary* library = m_core->GetVolumeLibrary();
  VolumeLibrary::LibraryEntry entry;
  std::string opening = card.m_projectName;
  try {
    // A card that does not come up keeps the one waiting for the session.
    VoxelProject* volume = StartProject(*m_core, card.m_projectName, entry);
    if (!volume) return;
    opening = entry.path;
    volume->OpenProjectFile(entry.path.c_str(), false, true);
    if (!attachedProject.empty() && library->HasEntry(attachedProject)) {
      const VolumeLibrary::LibraryEntry second = library->GetEntry(attachedProject);
      opening = second.path;
      VoxelProject* attached = AttachProject(*m_core, second.path);
      attached->ResetPositionInRoom();
      attached->LoadFirstFrame();
      attached->FadeBoundingBox();
    }
    FinishRestore(card, *volume, card.m_projectName, true);
  } catch (const std::exception& error) {
    AbandonOpening(opening, error.what());
  }
}

// The common end of both restore paths; the volume must already be open. It sets name, frame and
// view, then clears the restoring flags and puts the action menu on top of the viewer state.
void CardManager::FinishRestore(const CardRecord& card, VoxelProject& volume,
                                const std::string& sessionName, bool resetPlacement) {
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  menus->RebuildWristMenu(volume.GetChannelCount(), false);
  if (!card.m_hasPose) {
    volume.SetProjectName(sessionName);
    volume.LoadFirstFrame();
    volume.FadeBoundingBox();
    // The viewer state reset the camera before the volume had its box: the camera looks
    // again, now at the volume as placed.
    if (resetPlacement) {
      const NarrationPlayer* narration = m_core->GetNarrationPlayer();
      const bool narrating = narration && (narration->GetState() == NarrationPlayer::Recording ||
                                           narration->GetState() == NarrationPlayer::Playing ||
                                           narration->GetIsRestoringState());
      const ScreenSaver* saver = m_core->GetScreenSaver();
      KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
      // A narration that records, plays or restores, or a running screen saver, keeps the camera
      // where it is.
      if (keyFrames && !narrating && !(saver && saver->GetIsScreenSaverOn()))
        keyFrames->ResetCameraTransformation();
    }
  } else {
    volume.SetProjectName(card.m_projectName);
    volume.LoadFrame(card.m_currentFrame, true);
    ApplyShaderSettings(volume, card.m_shaderSettings);
    // Inside a live session the presenter decides where everybody stands.
    if (!IsConnected(*m_core)) TurnAndMoveWorld(*m_core, card);
    // Requested again once the settings are applied and the world may have turned, so the last
    // request comes after both.
    volume.LoadFrame(card.m_currentFrame, true);
    volume.FadeBoundingBox();
    // The three defaults come before ResetPositionInRoom, which is called last when the placement
    // is to be reset.
    volume.SetProjectDefaultPosition(card.m_scene_position);
    volume.SetProjectDefaultRotation(card.m_scene_rotation);
    volume.SetProjectDefaultScale(card.m_scene_scale);
    // Uses the card's pose and not the live head, so it is the same inside a session, where the
    // world was not turned.
    volume.SetFrustum(card.m_user_position, glm::mat4_cast(card.m_user_rotation));
    if (resetPlacement) volume.ResetPositionInRoom();
    if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager())
      keyFrames->SetPlayIntroSequence(false);
  }
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  if (narration && narration->GetIsRestoringState()) {
    // Marks the world state as changed before the narration's flag is cleared, and only when a
    // narration asked for this restore.
    if (StateSync::WorldState* shared = m_core->GetWorldState()) shared->SetChanged(true);
    narration->SetIsRestoringState(false);
  }
  SetIsRestoringSharedCard(false);
  menus->PushState<DenseVoxelActionMenuState>();
  if (menus->GetAreMenusOpen()) {
    // With the menus open, view 0 of the virtual display is hidden and the display's position
    // reset.
    if (VirtualDisplay* display = m_core->GetVirtualDisplay()) {
      display->SetViewVisible(0, false);
      display->ResetPosition(false);
    }
  }
}

// Ends a restore that threw. The count grows with each failure while the reason keeps only the
// latest, and the menus go back to the empty state, as after a project that could not start.
void CardManager::AbandonOpening(const std::string& project, const std::string& reason) {
  PrintFunc(2, "Could not open project %s: %s", project.c_str(), reason.c_str());
  if (!m_core) return;
  ++m_abandonedOpenings;
  m_lastAbandonReason = reason;
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) {
    menus->PopAllStates();
    menus->PushState<EmptyMenuState>();
  }
  SetIsRestoringSharedCard(false);
}
