// ObjectScene: the registry of interactive objects that controllers can reach, in named
// groups ("Default", "PDB", "MVD", "PromptExercise_<name>").
//
// The scene shares ownership of every registered object (one reference per registration, in
// insertion order within a group). Owners remove what they no longer want found; the frame
// update's sweep drops what nobody else holds any more. Removing may reorder the group.
// Objects that leave the scene are released only after the scene's lock is let go, so a
// destructor or deleter may call the scene again.
// Thread safety: every operation takes the scene's mutex for its run; any thread may call
// them. Objects themselves are not locked (see InteractiveObject).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "interactiveobject/interactiveobject.h"

class ObjectScene {
 public:
  ObjectScene() = default;
  ObjectScene(const ObjectScene&) = delete;
  ObjectScene& operator=(const ObjectScene&) = delete;

  // Appends to the group, creating it on first use; the same object may be added twice.
  void Add(std::shared_ptr<InteractiveObject> object, const std::string& group);
  void AddRange(std::vector<std::shared_ptr<InteractiveObject>> objects, const std::string& group);
  // Removes the first entry holding the same object; the group's last entry takes its place.
  // False (nothing changed) when the group or the object is missing.
  bool Remove(std::shared_ptr<InteractiveObject> object, const std::string& group);
  // Empties the group; the group itself stays.
  void RemoveAll(const std::string& group);
  // Drops every object no one but the scene holds.
  void RemoveUnreferenced();
  // The enabled object in reach of `point` (tip `radius`) that is nearest, where a farther
  // object of higher priority replaces a nearer one walked before it; empty when none.
  std::shared_ptr<InteractiveObject> FindNearest(const glm::vec3& point, float radius);

  // The entries of a group in their current order (a copy); empty for an unknown group.
  std::vector<std::shared_ptr<InteractiveObject>> GetGroup(const std::string& group) const;

 private:
  std::unordered_map<std::string, std::vector<std::shared_ptr<InteractiveObject>>> m_groups;
  mutable std::mutex m_mutex;
};
