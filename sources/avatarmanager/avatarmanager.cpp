// The avatar manager's downloads, cache, loading and following of the shared state; the GPU
// side and the seats are in avatarrendering.cpp.
#include "avatarmanager/avatarmanager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

// The loader as the engine builds it: no image writing, no images outside the file.
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
#include <boost/filesystem/operations.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/gltfoutsidefiles.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "online/backendaddress.h"
#include "online/requestservice.h"
#include "online/urlrequest.h"
#include "online/webcall.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/sha256.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"

namespace {

// The own model's key in m_models. It cannot clash with another user's, since CacheName starts
// every name with 24 digest characters and a dash.
constexpr const char* kOwnName = "avatar";
constexpr const char* kOwnFile = "avatars/avatar.glb";

// Binary glTF from a file, with no other file ever read.
bool LoadGlb(const std::string& path, tinygltf::Model& model, std::string& error,
             std::string& warning) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The download's size limit holds for files already on disk too.
  if (bytes.size() > AvatarManager::kMaxBodyBytes) {
    error = "the file is too large";
    return false;
  }
  tinygltf::TinyGLTF loader;
  // Must come before the load, which is when the loader would follow references to other files.
  GLTF::RefuseOutsideFiles(loader);
  // An exception from the parser becomes an ordinary load error instead of leaving the pool task.
  try {
    return loader.LoadBinaryFromMemory(
        &model, &error, &warning, reinterpret_cast<const unsigned char*>(bytes.data()),
        static_cast<unsigned int>(bytes.size()), "", tinygltf::REQUIRE_VERSION);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// Writes `bytes` to a temporary file beside `path` and renames it over `path`.
bool WriteCacheFile(const boost::filesystem::path& path, const std::string& bytes) {
  // Readers find either the old file or the complete new one, never half of it. TrimCache passes
  // over ".part" files because it looks only at ".glb".
  const boost::filesystem::path temporary = path.string() + ".part";
  {
    // The inner block closes the stream before the rename, which Windows can refuse for an open
    // file.
    std::ofstream out(temporary.string(), std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), std::streamsize(bytes.size())) || !out.flush()) {
      boost::system::error_code ignored;
      boost::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  boost::system::error_code error;
  boost::filesystem::rename(temporary, path, error);
  if (error) boost::filesystem::remove(temporary, error);
  return !error;
}

}  // namespace

AvatarManager::AvatarManager(Core* core) : m_core(core), m_pool(std::make_unique<TaskManager>()) {
  // Key -1 stands for the own avatar, as in AddModel.
  m_blinkTimers[-1] = 5.0f;
}

AvatarManager::~AvatarManager() {
  // The workers stop first, because their tasks hold `this` and use the manager.
  m_pool->StopWorkers();
  for (auto& [name, gpu] : m_gpu) ReleaseGpu(gpu);
}

// For an address ending in "/head.glb" and version 7, `end` lies just after the dot, the middle
// part is "head." and the result is the digest, "-" and "head.7.glb". The version is part of the
// name, so a new version is a new file.
std::string AvatarManager::CacheName(const std::string& url, unsigned version) {
  const size_t slash = url.find_last_of("/\\");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = url.find_last_of('.');
  // A dot before the last slash belongs to the host or a folder; the whole last part is then used,
  // and "/head" with version 7 gives "head7.glb".
  const size_t end = dot == std::string::npos || dot < start ? url.size() : dot + 1;
  std::string name = url.substr(start, std::min<size_t>(end - start, 64));
  // Only letters, digits and ". _ -" remain, so no separator or query character reaches the file
  // name. The cast matters because `isalnum` is undefined for negative values.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
  // The digest keeps addresses apart that end alike (two hosts' "avatar.glb") and makes every
  // name one of the folder's own, never "." or "..".
  return sha256(url).substr(0, 24) + "-" + name + std::to_string(version) + ".glb";
}

void AvatarManager::TrimCache(const std::string& keep) {
  namespace fs = std::filesystem;
  const fs::path folder =
      QF::FileSystem::GetAbsolutePath("avatars", QF::Location::LocalAppData).string();
  // (written, bytes, path) of every other user's avatar.
  std::vector<std::tuple<fs::file_time_type, uint64_t, fs::path>> files;
  uint64_t bytes = 0;
  std::error_code error;
  // With the error overloads a missing folder simply ends the loop.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    // The own avatar is neither counted nor deleted.
    if (path.filename() == "avatar.glb" || path.extension() != ".glb") continue;
    std::error_code ignored;
    if (!it->is_regular_file(ignored)) continue;
    const uint64_t size = it->file_size(ignored);
    const fs::file_time_type written = it->last_write_time(ignored);
    if (ignored) continue;
    files.emplace_back(written, size, path);
    bytes += size;
  }
  // Tuples compare by their first member, so the files written longest ago come first.
  std::sort(files.begin(), files.end());
  size_t count = files.size();
  for (const auto& [written, size, path] : files) {
    // Stops as soon as both limits hold. The file named `keep` counts towards them but is never
    // deleted, so the cache can stay over a limit because of it.
    if (count <= kMaxCachedAvatars && bytes <= kMaxCacheBytes) break;
    if (path.filename() == keep) continue;
    std::error_code ignored;
    // The totals fall only when a file is really removed; if one cannot be, the next oldest is
    // tried.
    if (fs::remove(path, ignored)) {
      --count;
      bytes -= size;
    }
  }
}

bool AvatarManager::IsAllowedAddress(const std::string& url) {
  return Online::IsAcceptedBaseAddress(url);
}

std::shared_ptr<tinygltf::Model> AvatarManager::GetModel(const std::string& name) const {
  auto it = m_models.find(name);
  return it == m_models.end() ? nullptr : it->second;
}

bool AvatarManager::HasUserAvatar(int slot) const {
  // The own entry is made empty by a draw before the model loads: only a loaded model counts.
  if (slot < 0) {
    const auto own = m_models.find(kOwnName);
    return own != m_models.end() && own->second != nullptr;
  }
  // A slot gets its name only once its model is loaded, so a name is proof enough here.
  return slot < kSlots && !m_slotModels[size_t(slot)].empty();
}

bool AvatarManager::WaitForPool(int milliseconds) {
  return m_pool->WaitUntilIdleFor(std::chrono::milliseconds(milliseconds));
}

// Slot -1 loads the own file under its fixed name and ignores `name`; any other slot loads `name`
// from the cache folder.
void AvatarManager::AddModel(int slot, const std::string& name) {
  const std::string model = slot == -1 ? kOwnName : name;
  const std::string file = slot == -1 ? kOwnFile : "avatars/" + name;
  const std::string path =
      QF::FileSystem::GetAbsolutePath(file, QF::Location::LocalAppData).string();
  // Shared by the task, which fills it, and by `done`, which passes it on. The maps are changed in
  // OnLoaded and not in the task body.
  auto loaded = std::make_shared<tinygltf::Model>();
  m_pool->AddTask(
      new TaskManager::Task([this, slot, model, path, loaded](std::function<void()>& done) {
        std::string error, warning;
        bool ok = LoadGlb(path, *loaded, error, warning);
        if (!warning.empty()) PrintFunc(0, "Warn: %s\n", warning.c_str());
        if (!error.empty()) PrintFunc(0, "Err: %s\n", error.c_str());
        if (ok && !ValidateModel(*loaded, error)) {
          PrintFunc(0, "Err: %s\n", error.c_str());
          ok = false;
        }
        done = [this, slot, ok, model, loaded] { OnLoaded(slot, ok, model, loaded); };
      }));
}

void AvatarManager::OnLoaded(int slot, bool ok, const std::string& name,
                             std::shared_ptr<tinygltf::Model> model) {
  // Cleared on failure too, so that SyncRemoteAvatars may try the slot again. The range test keeps
  // slot -1 out of the shift.
  if (slot >= 0 && slot < kSlots) m_loading &= ~(1u << slot);
  if (!ok) {
    PrintFunc(0, "Failed to load the avatar.\n");
    return;
  }
  // Reached only on success: after a failed load the slot keeps showing its former model.
  if (slot >= 0 && slot < kSlots) m_slotModels[size_t(slot)] = name;
  m_models[name] = model;
  UploadBuffers(name, *model);
}

// Waits for the response, which is why SyncRemoteAvatars runs it in a pool task. For another user
// it only stores the file; for the own avatar it also updates the settings and starts loading.
bool AvatarManager::DownloadAvatar(const std::string& url, unsigned version, int slot,
                                   bool forOtherUser) {
  if (!IsAllowedAddress(url)) {
    PrintFunc(1, "Avatar addresses must be https: %s", url.c_str());
    return false;
  }
  WebUtils::UrlRequest request = WebUtils::UrlRequest::Create();
  request.SetMethod(WebUtils::UrlRequest::GET);
  request.SetUrl(url + kQuery);
  request.SetMaxBodyBytes(kMaxBodyBytes);
  WebUtils::UrlResponsePtr response = Online::PerformWithDeadline(request);
  if (!response || !response->IsFinished() || response->GetResponseCode() >= 400) return false;
  std::string body;
  response->GetDataAsString(body);
  // The limit set on the request is checked once more on the body itself.
  if (body.size() > kMaxBodyBytes) return false;

  const boost::filesystem::path folder =
      QF::FileSystem::GetAbsolutePath("avatars", QF::Location::LocalAppData);
  boost::system::error_code error;
  boost::filesystem::create_directories(folder, error);
  // The version is cut to a byte, the width SyncRemoteAvatars reads from the shared state, so both
  // form the same name: 256 becomes 0.
  const std::string name = forOtherUser ? CacheName(url, version & 0xFFu) : "avatar.glb";
  if (!WriteCacheFile(folder / name, body)) {
    PrintFunc(1, "The avatar could not be written to %s", (folder / name).string().c_str());
    return false;
  }
  if (forOtherUser) {
    // Names the file just written, so that trimming cannot remove it.
    TrimCache(name);
    return true;
  }
  int newVersion = 0;
  // The same address with new content needs a new version, or others would keep their cached file.
  // It wraps from 255 to 0 to fit a byte. A new address starts at 0, as its digest already
  // differs.
  if (ConfigManager::GetStringVariable("avatarGlbURL") == url)
    newVersion = (ConfigManager::GetIntVariable("avatarGlbVersion") + 1) % 256;
  else
    ConfigManager::SetStringVariable("avatarGlbURL", url);
  ConfigManager::SetIntVariable("avatarGlbVersion", newVersion);
  AddModel(slot, "");
  return true;
}

void AvatarManager::DeleteAvatar() {
  // The name is built from the two settings, so it has to be formed before they are cleared.
  const std::string name = CacheName(ConfigManager::GetStringVariable("avatarGlbURL"),
                                     unsigned(ConfigManager::GetIntVariable("avatarGlbVersion")));
  QF::FileSystem::Delete("avatars/" + name, QF::Location::LocalAppData);
  QF::FileSystem::Delete(kOwnFile, QF::Location::LocalAppData);
  ConfigManager::SetStringVariable("avatarGlbURL", "");
  ConfigManager::SetIntVariable("avatarGlbVersion", 0);
}

void AvatarManager::Update(float deltaSeconds) {
  // Whatever manager is missing leaves its part of the view at the default.
  SessionView session;
  if (m_core) {
    if (MultiplayerClient* client = m_core->GetMultiplayerClient()) {
      session.ownSlot = client->GetUserId();
      session.occupiedSlots = client->GetClientSlots();
    }
    if (NarrationPlayer* player = m_core->GetNarrationPlayer())
      session.narrationState = player->GetState();
    session.state = m_core->GetWorldState();
  }
  Update(deltaSeconds, session);
}

void AvatarManager::Update(float deltaSeconds, const SessionView& session) {
  // Runs before the early returns, so the pool is served outside a session too.
  m_pool->Update();
  // A timer that fell below zero stays there until the next update, which draws a new one. Where
  // RAND_MAX is 32767 that is 5 to 15 seconds: a draw of 16,384 gives about 10.
  for (auto& [slot, timer] : m_blinkTimers) {
    if (timer >= 0.0f)
      timer -= deltaSeconds;
    else
      timer = float(std::rand()) * 10.0f / 32767.0f + 5.0f;
  }
  // Goes on for an own slot of 1 or more, or while narration plays (2) or is paused (3).
  if (session.ownSlot < 1 && session.narrationState != 2 && session.narrationState != 3) return;
  if (!session.state || !session.state->GetChanged()) return;
  SyncRemoteAvatars(session);
}

void AvatarManager::SyncRemoteAvatars(const SessionView& session) {
  const StateSync::WorldState* state = session.state;
  const int own = session.ownSlot;
  const uint32_t occupied = session.occupiedSlots;
  std::vector<std::string> urls;
  state->ReadSection(26, urls);
  // The section may hold fewer addresses; the slots without one become empty strings, so indexing
  // by slot stays in range.
  urls.resize(kSlots);
  // Only slot 0 loses its avatar when its address becomes empty; the loop passes over other slots
  // without one.
  if (urls[0].empty() && !m_slotModels[0].empty()) m_slotModels[0].clear();
  for (int i = 0; i < kSlots; ++i) {
    const uint32_t bit = 1u << i;
    if ((own >= 1 && i == own) || urls[size_t(i)].empty()) continue;
    // Slot 0 is followed even when its occupied bit is not set.
    if (i >= 1 && !(occupied & bit)) continue;
    // A slot with work under way is left alone, so it never has two tasks at once.
    if ((m_downloading | m_loading) & bit) continue;
    const unsigned version =
        state->GetField<uint8_t>(StateSync::RecordOffset::UserAvatarVersions + uint32_t(i));
    const std::string name = CacheName(urls[size_t(i)], version);
    // A model shown is kept also when the cache let its file go.
    if (m_slotModels[size_t(i)] == name && GetModel(name)) continue;
    if (QF::FileSystem::IsFile("avatars/" + name, QF::Location::LocalAppData)) {
      if (m_slotModels[size_t(i)] == name) continue;
      // Another slot may have loaded the same file already; the model is then shared instead of
      // read again.
      auto loaded = m_models.find(name);
      if (loaded != m_models.end() && loaded->second) {
        m_slotModels[size_t(i)] = name;
      } else {
        m_loading |= bit;
        AddModel(i, name);
      }
      continue;
    }
    // Set before the task is queued, so the next update does not queue it again. The task only
    // fetches the file; a later pass finds it in the cache and loads it. `done` clears the bit
    // after a failure as well, which allows another try when the state changes again.
    m_downloading |= bit;
    // The task gets its own copy, because `urls` is gone when this method returns.
    const std::string url = urls[size_t(i)];
    m_pool->AddTask(
        new TaskManager::Task([this, url, version, i, bit](std::function<void()>& done) {
          DownloadAvatar(url, version, i, true);
          done = [this, bit] { m_downloading &= ~bit; };
        }));
  }
}
