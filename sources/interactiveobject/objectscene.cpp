/*
 * Keeps shared references to interactive objects in named groups and finds the one a controller's
 * tip reaches. Each operation holds the one mutex while it touches the groups. Removals first move
 * the references into a local declared outside the locked block, so that a last reference dies
 * after the mutex is free; it is not recursive, and a destructor calling back in would otherwise
 * lock it twice.
 */
#include "interactiveobject/objectscene.h"

#include <utility>

void ObjectScene::Add(std::shared_ptr<InteractiveObject> object, const std::string& group) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_groups[group].push_back(std::move(object));
}

void ObjectScene::AddRange(std::vector<std::shared_ptr<InteractiveObject>> objects,
                           const std::string& group) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto& entries = m_groups[group];
  for (auto& object : objects) entries.push_back(std::move(object));
}

bool ObjectScene::Remove(std::shared_ptr<InteractiveObject> object, const std::string& group) {
  std::shared_ptr<InteractiveObject> removed;  // released after the lock
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_groups.find(group);
    if (found == m_groups.end()) return false;
    auto& entries = found->second;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i] != object) continue;
      removed = std::move(entries[i]);
      // Filling the gap from the back avoids shifting the rest. When the match is itself the last
      // entry, this moves an already empty pointer onto itself and the pop drops it.
      entries[i] = std::move(entries.back());
      entries.pop_back();
      break;
    }
  }
  return removed != nullptr;
}

void ObjectScene::RemoveAll(const std::string& group) {
  std::vector<std::shared_ptr<InteractiveObject>> removed;  // released after the lock
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_groups.find(group);
    if (found == m_groups.end()) return;
    // The swap leaves the group in the map with an empty list.
    removed.swap(found->second);
  }
}

void ObjectScene::RemoveUnreferenced() {
  // Filled only when something goes, so a sweep that drops nothing allocates nothing.
  std::vector<std::shared_ptr<InteractiveObject>> dropped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [name, entries] : m_groups) {
      size_t i = 0;
      while (i < entries.size()) {
        // A count of 1 is the scene's own reference. An object registered twice counts at least 2
        // and therefore stays, even if nobody else holds it.
        if (entries[i].use_count() != 1) {
          ++i;
          continue;
        }
        dropped.push_back(std::move(entries[i]));
        // The index stays put, because the entry moved in from the back has not been tested yet.
        entries[i] = std::move(entries.back());
        entries.pop_back();
      }
    }
  }
}

std::shared_ptr<InteractiveObject> ObjectScene::FindNearest(const glm::vec3& point, float radius) {
  std::lock_guard<std::mutex> lock(m_mutex);
  float bestDistance = 1000000.0f;
  int32_t bestPriority = 0;
  const std::shared_ptr<InteractiveObject>* best = nullptr;
  for (const auto& [name, entries] : m_groups) {
    for (const auto& entry : entries) {
      const InteractiveObject& object = *entry;
      // The enabled flag is tested here since a shape's `IsInReach` may ignore it, as the cuboid's
      // does.
      if (!object.m_enabled || !object.IsInReach(point, radius)) continue;
      const float d = glm::distance(point, object.m_position);
      // Distance is measured to `m_position`, which for a cuboid is a corner and not its centre.
      // An entry at 3 with priority 2 replaces one at 1 with priority 0 walked before it.
      if (d < bestDistance || object.m_priority > bestPriority) {
        bestDistance = d;
        bestPriority = object.m_priority;
        best = &entry;
      }
    }
  }
  // `best` points into a group's list, so the reference is copied while the lock still keeps that
  // list unchanged.
  return best ? *best : nullptr;
}

std::vector<std::shared_ptr<InteractiveObject>> ObjectScene::GetGroup(
    const std::string& group) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_groups.find(group);
  return found == m_groups.end() ? std::vector<std::shared_ptr<InteractiveObject>>()
                                 : found->second;
}
