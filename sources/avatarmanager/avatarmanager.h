// AvatarManager: the users' avatar models.
//
// So far it is created, told the local user's model and advanced in the application's order;
// models and drawing come with the avatars.
// Thread safety: the frame thread.
#pragma once

#include <string>

#include <glm/glm.hpp>

class Core;
class RoomManager;

class AvatarManager {
 public:
  explicit AvatarManager(Core*) {}
  AvatarManager(const AvatarManager&) = delete;
  AvatarManager& operator=(const AvatarManager&) = delete;

  // Creates the avatar model of a user (-1 is the local user).
  void AddModel(int, const std::string&) {}
  void Update(float) {}
  // Where the meeting room's seats are measured from; the room's layout comes with the
  // avatars.
  glm::vec3 GetSeatOrigin() const { return glm::vec3(0.0f); }
};

// Replaces an avatar matrix by the slot's seat in the meeting room. So far it leaves the
// matrix as it is: the room has no seats yet.
inline void PlaceAvatarInSeat(glm::mat4& /*avatar*/, int /*slot*/, int /*ownSlot*/, RoomManager*) {}
