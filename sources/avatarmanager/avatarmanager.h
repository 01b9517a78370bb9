// AvatarManager: the users' 3-D avatars (binary glTF models).
//
// The local user's own avatar ("avatar", cached as "avatars/avatar.glb") and one avatar per
// remote user slot: downloaded from their address, cached in the local application-data
// folder "avatars" under "<digest of the address>-<name from the address>.<version>.glb"
// (at most kMaxCachedAvatars files and kMaxCacheBytes of other users' avatars, the least
// recently written going first), loaded on the manager's own
// worker pool, uploaded to OpenGL and drawn with a mouth opened by the voice, a facial
// expression (`Avatar::Emotion`) and blinking eyes. In a session the manager follows the
// shared state's avatar addresses and versions by itself. Also here: the seat helpers that
// place remote users around the meeting room's table in mirror mode.
//
// Outside input: addresses come from peers. Only https (or http to a loopback host) is
// fetched, a body is at most 32 MiB and a download waits at most "webWaitSeconds"; cache
// names keep [A-Za-z0-9._-] only. Models are read with no external file, and a model whose
// views, accessors, indices, modes or types do not hold together is refused before
// anything is uploaded ("Failed to load the avatar.").
//
// Thread safety: the frame thread runs everything but the loading work and remote downloads,
// which run on the manager's pool and touch only their own model and the cache file.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

class Core;
class RoomManager;
class TaskManager;
namespace QF {
class Camera;
class Shader;
}  // namespace QF
namespace tinygltf {
class Model;
}
namespace StateSync {
class WorldState;
}

namespace Avatar {
enum Emotion : int32_t { Neutral = 0, Happy = 1, Sad = 2, Angry = 3, Party = 4, Surprised = 5 };
}

class AvatarManager {
 public:
  static constexpr uint64_t kMaxBodyBytes = 32ull << 20;
  // The cache of other users' avatars: at most this many files and bytes.
  static constexpr size_t kMaxCachedAvatars = 64;
  static constexpr uint64_t kMaxCacheBytes = 512ull << 20;
  static constexpr const char* kQuery =
      "?useHands=false&morphTargets=mouthOpen,mouthSmile,eyesClosed,mouthShrugLower,"
      "browInnerUp,browOuterUpLeft,browOuterUpRight";
  static constexpr int kSlots = 32;

  explicit AvatarManager(Core* core);
  ~AvatarManager();
  AvatarManager(const AvatarManager&) = delete;
  AvatarManager& operator=(const AvatarManager&) = delete;

  // Loads a model in the background: slot -1 the own avatar ("avatars/avatar.glb" as
  // "avatar"), another slot "avatars/" + `name`, shown for that slot once loaded.
  void AddModel(int slot, const std::string& name = "");
  // Downloads an avatar and waits for it (at most "webWaitSeconds"). For another user the
  // body goes to the cache under (url, version); for the own avatar to "avatars/avatar.glb",
  // the settings "avatarGlbURL" and "avatarGlbVersion" follow (the same address again: the
  // version + 1 modulo 256; another: 0) and the model loads. False, with nothing written,
  // for a refused address, a failed or too large download or an unwritable cache file.
  bool DownloadAvatar(const std::string& url, unsigned version = 0, int slot = -1,
                      bool forOtherUser = false);
  // Deletes the own avatar's cache files and clears the two settings.
  static void DeleteAvatar();
  // A slot >= 0: whether the slot shows a model; -1: whether the own model is loaded.
  bool HasUserAvatar(int slot) const;
  // What the per-frame update reads of the session.
  struct SessionView {
    int ownSlot = -1;
    uint32_t occupiedSlots = 0;
    int narrationState = 0;
    const StateSync::WorldState* state = nullptr;
  };
  // Runs the pool's completions, advances the blink timers and, in a session (own slot 1 or
  // more, or a narration playing or paused) whose shared state changed, fetches and loads
  // the avatars that section 26 and the version bytes name.
  void Update(float deltaSeconds);
  // The same over the given session (what `Update` reads from `Core`).
  void Update(float deltaSeconds, const SessionView& session);
  // Draws one avatar: slot -1 the own, else the slot's model, placed by `transform`.
  void Draw(QF::Camera* camera, int slot, glm::mat4 transform, float mouthOpen,
            Avatar::Emotion emotion);

  // The cache name of an address and version: the first 24 hexadecimal digits of the
  // address's SHA-256, "-", the address after its last slash or backslash up to and including
  // its last dot (at most 64 characters of it), the version, ".glb"; other characters than
  // [A-Za-z0-9._-] become "_". Two addresses that end alike still name two files.
  static std::string CacheName(const std::string& url, unsigned version);
  // Removes the least recently written of other users' cached avatars beyond the cache's
  // bounds, never `keep` nor the own avatar.
  static void TrimCache(const std::string& keep);
  // True for an https address, or http to a loopback host, without user information.
  static bool IsAllowedAddress(const std::string& url);
  // Checks that a loaded model holds together (views in their buffers, accessors in their
  // views, sparse indices below the count, every index present, known modes and types, the
  // nodes a tree at most kMaxNodeDepth deep), in time linear in the model's size.
  static bool ValidateModel(const tinygltf::Model& model, std::string& why);
  // No avatar nests its joints anywhere near this deep; drawing recurses once per level.
  static constexpr int kMaxNodeDepth = 256;

  // Where the manager's drawing stands (tests and the drone camera).
  const std::string& GetSlotModel(int slot) const { return m_slotModels.at(size_t(slot)); }
  std::shared_ptr<tinygltf::Model> GetModel(const std::string& name) const;
  const glm::ivec4& GetMorphTargets() const { return m_targets; }
  const glm::vec4& GetMorphWeights() const { return m_weights; }
  float GetMouthOpening() const { return m_mouth; }
  // The head's "u_t" of the last draw: (|mouth x|, y, z, w).
  glm::vec4 GetHeadWeights() const;
  // The meshes drawn by the last `Draw`, in draw order.
  const std::vector<std::string>& GetDrawnMeshes() const { return m_drawnMeshes; }
  void SetBlinkTimer(int slot, float seconds) { m_blinkTimers[slot] = seconds; }
  // Waits until the pool has no work (tests); false after `milliseconds`.
  bool WaitForPool(int milliseconds);

  // Where the meeting room's seats are measured from (the hands are sent relative to it).
  glm::vec3 GetSeatOrigin() const { return glm::vec3(0.0f); }

 private:
  struct GpuModel {
    std::map<int, uint32_t> buffers;  // buffer view index -> buffer object
    std::vector<uint32_t> textures;   // one per glTF texture
    uint32_t vertexArray = 0;
  };

  void OnLoaded(int slot, bool ok, const std::string& name, std::shared_ptr<tinygltf::Model> model);
  void UploadBuffers(const std::string& name, tinygltf::Model& model);
  void ReleaseGpu(GpuModel& gpu);
  void DrawModel(const std::string& name, tinygltf::Model& model);
  void DrawNode(tinygltf::Model& model, const GpuModel& gpu, int node, const glm::mat4& parent);
  void DrawMesh(tinygltf::Model& model, const GpuModel& gpu, int mesh, const glm::mat4& world);
  void ChooseTargets(const tinygltf::Model& model, Avatar::Emotion emotion);
  void Blink(int slot);
  void SyncRemoteAvatars(const SessionView& session);

  Core* m_core;
  std::unique_ptr<TaskManager> m_pool;
  std::unordered_map<std::string, GpuModel> m_gpu;
  QF::Shader* m_program = nullptr;
  std::map<std::string, int> m_attributes;
  std::vector<std::string> m_slotModels = std::vector<std::string>(kSlots);
  std::unordered_map<std::string, std::shared_ptr<tinygltf::Model>> m_models;
  std::unordered_map<int, float> m_blinkTimers;
  uint32_t m_downloading = 0;
  uint32_t m_loading = 0;
  // Drawing state.
  int m_drawSlot = -1;
  glm::mat4 m_modelMatrix{1.0f};
  float m_mouth = 0.0f;
  glm::ivec4 m_targets{0};
  glm::vec4 m_weights{0.0f};
  int m_deferredMesh = -1;
  glm::mat4 m_deferredMatrix{1.0f};
  bool m_drawingHead = false;
  std::vector<std::string> m_drawnMeshes;
};

// The seats of the meeting room for mirror mode (10 chairs; any other count puts every seat
// at the origin).
glm::vec3 GetSeatPosition(int seat, RoomManager* room);
glm::vec3 GetTableCenter();
// Turns `transform` to face the table from `seat` (one lower when the own seat is lower) and
// puts it on the seat (head) or moves it there (hand).
void GetSeatHeadTransform(glm::mat4& transform, int seat, int ownSeat, RoomManager* room);
void GetSeatHandTransform(glm::mat4& transform, int seat, int ownSeat, RoomManager* room);
