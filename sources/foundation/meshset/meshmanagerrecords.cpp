// The mesh manager's stored meshes: the database it reads and writes, mesh colours,
// opacities and tags, the transform records and the loading of a project's meshes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshmanagerrecords.h"
#include "foundation/meshset/meshrecords.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/swcmanager/palettecolor.h"
#include "printfunc.h"
#include "taskmanager/taskmanager.h"

namespace {

// The size must match exactly and the components must be finite; otherwise out is left as it was.
// InjectDB then leaves the colour out, and GetMeshColor falls back to its grey.
bool ParseVec3(const std::string& value, glm::vec3& out) {
  if (value.size() != sizeof(glm::vec3)) return false;
  glm::vec3 v;
  std::memcpy(&v[0], value.data(), sizeof v);
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  out = v;
  return true;
}

// A loaded mesh on its way from the worker to the frame thread.
struct LoadedMesh {
  // Null when the record is missing, damaged or empty; the completion still runs then and takes
  // the name off the pending list.
  std::shared_ptr<SurfaceMesh> mesh;
  MeshMaterialRecord material;
  bool hasMaterial = false;
};

// The worker part of one load: the record, its checks and decoding, tags, the missing box
// and meta records, and the material record.
LoadedMesh LoadOne(MeshManager::Records& records, const std::string& name) {
  LoadedMesh loaded;
  ProjectIO::DBAccessor& db = records.db;
  MeshRecord record;
  std::string why;
  if (!MeshRecords::Read(db, name, record, why)) {
    PRINTFUNC_LOCATED(1, "Mesh record %s is damaged: %s", name.c_str(), why.c_str());
    return loaded;
  }
  // An index size of -1 stands for a name without a record, which is not logged as damage.
  if (record.indexSize == -1) return loaded;
  // The cancel flag goes into both the decoding and the collision build, so CancelLoads can reach
  // work that is already under way.
  auto mesh = std::make_shared<SurfaceMesh>(record, name, records.cancel);
  if (!mesh->GetLoadError().empty() || mesh->GetVertexCount() == 0) return loaded;
  mesh->BuildCollisionMesh(records.cancel);
  std::vector<std::string> tagNames;
  // Damaged tags cost the mesh its tags but not its loading: the list stays empty and the load
  // goes on.
  try {
    tagNames = db.ReadExperimentStringVector(MeshRecords::kSpecificTags + name, {});
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(1, "Stored value %s%s is damaged: %s", MeshRecords::kSpecificTags,
                      name.c_str(), e.what());
  }
  std::vector<std::shared_ptr<MeshTag>> tags;
  // The tag objects must be collected before the next line, which moves the names away.
  for (const std::string& tag : tagNames) tags.push_back(records.Tag(tag));
  mesh->SetTagNames(std::move(tagNames));
  mesh->SetTags(std::move(tags));
  // Projects saved before box and meta records existed get them now.
  // A damaged meta record is rewritten.
  std::string value;
  bool hasMeta = db.Get(db.ExperimentKey(MeshRecords::kMeta + name), value);
  if (hasMeta) {
    try {
      db.ReadIVec2(db.ExperimentKey(MeshRecords::kMeta + name), glm::ivec2(0));
    } catch (const std::exception& e) {
      PRINTFUNC_LOCATED(1, "Stored value %s%s is damaged: %s", MeshRecords::kMeta, name.c_str(),
                        e.what());
      hasMeta = false;
    }
  }
  const bool hasBox = db.Get(db.ExperimentKey(MeshRecords::kBoxes + name), value);
  // Both records go into one batch, and only the missing or damaged ones are put. The meta holds
  // vertices and triangles: 2400 vertex bytes at 6 floats give 2400 / 6 / 4 = 100 vertices, and
  // 1200 index bytes of size 4 give 1200 / 4 / 3 = 100 triangles. Export adds up these two numbers
  // for its progress.
  if (!hasMeta || !hasBox) {
    ProjectIO::DBWriteBatch batch;
    if (!hasMeta)
      batch.Put(db.ExperimentKey(MeshRecords::kMeta + name),
                MeshRecords::SerialiseMeta(record.vertexBytes / record.floatsPerVertex / 4,
                                           record.indexBytes / record.indexSize / 3));
    if (!hasBox)
      batch.Put(db.ExperimentKey(MeshRecords::kBoxes + name),
                MeshRecords::SerialiseBox(record.min, record.max));
    if (!db.Write(batch))
      PRINTFUNC_LOCATED(1, "The box and meta records of mesh %s could not be written.",
                        name.c_str());
  }
  if (mesh->HasTexture()) {
    PrintFunc(0, "loading texture image for %s", name.c_str());
    // Only the record is read here on the worker; the texture itself is made from it in the
    // completion in LoadMeshList.
    loaded.hasMaterial = MeshRecords::Read(db, name, loaded.material);
  }
  loaded.mesh = std::move(mesh);
  return loaded;
}

}  // namespace

// Records refer to Shared weakly, so tasks that hold the records do not keep the manager's shared
// state alive.
std::shared_ptr<MeshManager::Records> MeshManager::NewRecords(std::weak_ptr<Shared> shared) {
  auto records = std::make_shared<Records>();
  records->shared = std::move(shared);
  return records;
}

// Everything is read into local maps before the lock is taken, so other threads are not held up by
// the database and do not see half-filled maps.
void MeshManager::InjectDB(ProjectIO::DBAccessor db) {
  std::map<std::string, glm::vec3> colors;
  std::map<std::string, float> opacities;
  for (auto it = db.NewPrefixIterator(db.ExperimentKey(MeshRecords::kColors)); it.Valid();
       it.Next()) {
    glm::vec3 color;
    const leveldb::Slice value = it.ValueSlice();
    if (ParseVec3(std::string(value.data(), value.size()), color))
      colors[MeshRecords::NameOfKey(it.GetKey())] = color;
  }
  const std::string tagPrefix = "tagOpacities::";
  for (auto it = db.NewPrefixIterator(db.ExperimentKey(tagPrefix)); it.Valid(); it.Next()) {
    const leveldb::Slice value = it.ValueSlice();
    float opacity = 0.0f;
    // A value of the wrong size is passed over, as is one that is not finite, so that neither can
    // enter the comparisons in GetMeshOpacity.
    if (value.size() != sizeof opacity) continue;
    std::memcpy(&opacity, value.data(), sizeof opacity);
    if (std::isfinite(opacity)) opacities[MeshRecords::NameOfKey(it.GetKey())] = opacity;
  }
  // Every listed tag gets a fresh object and its opacity (1 when none is stored).
  std::vector<std::string> tagNames;
  try {
    tagNames = db.ReadExperimentStringVector("meshTags", {});
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(1, "Stored value meshTags is damaged: %s", e.what());
  }
  std::lock_guard<std::mutex> lock(m_records->mutex);
  m_records->db = std::move(db);
  m_records->hasDB = true;
  m_records->colors = std::move(colors);
  m_records->tagOpacities = std::move(opacities);
  for (const std::string& name : tagNames) {
    // emplace leaves an opacity read from the database alone and adds 1 only for a tag without
    // one.
    m_records->tagOpacities.emplace(name, 1.0f);
    auto tag = std::make_shared<MeshTag>();
    tag->name = name;
    m_records->tags[name] = std::move(tag);
  }
}

// Lists the project's meshes in the set as pending, then queues one load task per name. The set
// appears with its boxes at once and its meshes replace them as the loads complete.
void MeshManager::LoadMeshList(const std::shared_ptr<MeshSet>& set) {
  if (!set) return;
  std::shared_ptr<Records> records = m_records;
  ProjectIO::DBAccessor db;
  {
    std::lock_guard<std::mutex> lock(records->mutex);
    if (!records->hasDB) return;
    db = records->db;
    // A cancel raised for earlier work is lowered here, as the flag is shared by the loads queued
    // below.
    records->cancel = false;
  }
  glm::mat4 transform(1.0f);
  std::string value;
  // Without a stored matrix the set gets the identity.
  if (db.Get(db.ExperimentKey(MeshRecords::kTransform), value))
    MeshRecords::ParseMatrix(value, transform);
  set->SetTransform(transform);

  std::vector<std::pair<std::string, Box>> boxes;
  for (auto it = db.NewPrefixIterator(db.ExperimentKey(MeshRecords::kBoxes)); it.Valid();
       it.Next()) {
    Box box;
    const leveldb::Slice bytes = it.ValueSlice();
    // A damaged box still lists its mesh; the load writes no box over it.
    if (!MeshRecords::ParseBox(std::string(bytes.data(), bytes.size()), box.min, box.max))
      box = Box{};
    boxes.emplace_back(it.GetKey(), box);
  }
  // The mesh keys are walked only when there is no box record at all, as in a project from before
  // boxes were stored; those meshes are pending without a box until they load.
  if (!boxes.empty()) {
    set->AddPendingBoxes(boxes);
  } else {
    for (auto it = db.NewPrefixIterator(db.ExperimentKey(MeshRecords::kMeshes), false); it.Valid();
         it.Next())
      set->AddPendingMesh(MeshRecords::NameOfKey(it.GetKey()));
  }

  std::vector<std::string> names = set->GetPendingMeshNames();
  // Sorting brings equal names together so that unique can drop them; a name listed twice would
  // otherwise be loaded and added twice.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // Queued tasks hold the set weakly, so a set that is closed meanwhile is not kept alive by its
  // loads, while the records are held strongly because the worker reads through them.
  std::weak_ptr<MeshSet> weakSet = set;
  for (const std::string& name : names) {
    // Raised before the task is queued and lowered in its completion, so the count does not drop
    // to zero while loads of this list are still to come.
    if (auto shared = records->shared.lock()) AdjustShared(shared, 1);
    auto work = [records, weakSet, name](std::function<void()>& completion) {
      // The result sits behind a shared pointer because std::function needs a copyable closure,
      // and it carries the mesh from the worker to the completion.
      auto loaded = std::make_shared<LoadedMesh>(LoadOne(*records, name));
      completion = [records, weakSet, name, loaded]() {
        // Lowered before the check for a closed set, so the count stays balanced even when the
        // result is dropped.
        if (auto shared = records->shared.lock()) AdjustShared(shared, -1);
        std::shared_ptr<MeshSet> target = weakSet.lock();
        if (!target) return;
        if (const std::shared_ptr<SurfaceMesh>& mesh = loaded->mesh) {
          // The texture, the transform and the upload come before AddMesh, so the set receives a
          // mesh that has been through these steps.
          if (loaded->hasMaterial) mesh->LoadMaterialTexture(loaded->material);
          glm::mat4 own(1.0f);
          std::string bytes;
          if (records->db.Get(records->db.ExperimentKey(MeshRecords::kMeshTransform + name), bytes))
            MeshRecords::ParseMatrix(bytes, own);
          mesh->SetTransform(own);
          mesh->Upload(true);
          target->AddMesh(mesh);
        }
        // A mesh that could not be loaded leaves the pending list too: its box would
        // otherwise stand in for it for good.
        target->OnMeshLoaded(name, false);
      };
    };
    TaskManager::GetInstance()->AddTask(new TaskManager::Task(std::move(work)));
  }
}

// Only raises the flag and does not wait for running tasks. While it is up, CopyMaterialRecords
// also returns without copying; the next LoadMeshList lowers it.
void MeshManager::CancelLoads() {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  m_records->cancel = true;
}

// Colours are kept in the range 0 to 255 and returned from 0 to 1. A colour in the stored map wins
// over one assigned to a new mesh. With neither, 204 is entered in the map and 204 / 255 = 0.8 is
// returned, so later calls find it there.
glm::vec3 MeshManager::GetMeshColor(const SurfaceMesh& mesh) {
  const std::string name = mesh.GetName();
  std::lock_guard<std::mutex> lock(m_records->mutex);
  auto stored = m_records->colors.find(name);
  if (stored != m_records->colors.end()) return stored->second / 255.0f;
  auto assigned = m_records->newColors.find(name);
  if (assigned != m_records->newColors.end()) return assigned->second / 255.0f;
  const glm::vec3 fallback(204.0f);
  m_records->colors[name] = fallback;
  return fallback / 255.0f;
}

// The global opacity takes part like one more tag. With 0.5 globally and tags at 0.3 and 0.8, the
// highest rule gives 0.8 and the other 0.3; a mesh without tags gets the global value. The result
// is capped at 1.
float MeshManager::GetMeshOpacity(const SurfaceMesh& mesh) {
  const bool highest = HighestTagRule();
  m_useHighestTagOpacity = highest;
  std::lock_guard<std::mutex> lock(m_records->mutex);
  float opacity = m_records->globalOpacity;
  for (const std::string& tag : mesh.GetTagNames()) {
    // A tag without an opacity is entered with 1, so this read can add entries to the map that
    // GetTagOpacities returns.
    auto entry = m_records->tagOpacities.emplace(tag, 1.0f).first;
    opacity = highest ? std::max(opacity, entry->second) : std::min(opacity, entry->second);
  }
  return std::min(opacity, 1.0f);
}

float MeshManager::GetGlobalOpacity() const {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  return m_records->globalOpacity;
}

std::map<std::string, float> MeshManager::GetTagOpacities() const {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  return m_records->tagOpacities;
}

// The database is asked first, not the mesh; the mesh's own list serves only while no database is
// set. A damaged record gives an empty list.
std::vector<std::string> MeshManager::GetMeshSpecificTags(const SurfaceMesh& mesh) const {
  ProjectIO::DBAccessor db;
  {
    std::lock_guard<std::mutex> lock(m_records->mutex);
    if (!m_records->hasDB) return mesh.GetTagNames();
    // The accessor is copied under the lock and used after it, so that reading does not block the
    // other users of the records.
    db = m_records->db;
  }
  try {
    return db.ReadExperimentStringVector(MeshRecords::kSpecificTags + mesh.GetName(), {});
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(1, "Stored value %s%s is damaged: %s", MeshRecords::kSpecificTags,
                      mesh.GetName().c_str(), e.what());
    return {};
  }
}

std::map<std::string, std::shared_ptr<MeshTag>> MeshManager::GetTags() const {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  return m_records->tags;
}

std::shared_ptr<MeshTag> MeshManager::GetOrAddTag(const std::string& name) {
  return m_records->Tag(name);
}

// The colour is expected from 0 to 255, as GetMeshColor divides it by 255. It stays in memory
// until SaveMeshSet writes it with the mesh.
void MeshManager::SetNewMeshColor(const std::string& name, const glm::vec3& color) {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  m_records->newColors[name] = color;
}

void MeshManager::ClearNewMeshColors() {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  m_records->newColors.clear();
}

// Returns false for a name that cannot serve as a key, without a database, or when the write
// fails. LoadMeshList reads the matrix back when it loads that mesh.
bool MeshManager::SaveMeshTransform(const glm::mat4& matrix, const std::string& name) {
  if (!MeshRecords::IsStorableName(name)) {
    PRINTFUNC_LOCATED(1, "Mesh name cannot be stored: %s", name.c_str());
    return false;
  }
  std::lock_guard<std::mutex> lock(m_records->mutex);
  if (!m_records->hasDB) return false;
  ProjectIO::DBAccessor& db = m_records->db;
  return db.Put(db.ExperimentKey(MeshRecords::kMeshTransform + name),
                MeshRecords::SerialiseMatrix(matrix));
}

bool MeshManager::SaveMeshSetTransform(const glm::mat4& matrix) {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  if (!m_records->hasDB) return false;
  ProjectIO::DBAccessor& db = m_records->db;
  return db.Put(db.ExperimentKey(MeshRecords::kTransform), MeshRecords::SerialiseMatrix(matrix));
}

// Adds a mesh made in this session, with its box standing in until the completion has run. The
// task count is only lowered here, on the null path as well, so the caller must have raised it by
// one for this mesh.
void MeshManager::AddMeshTo(const std::shared_ptr<Records>& records,
                            const std::shared_ptr<Shared>& shared,
                            const std::shared_ptr<MeshSet>& set, const std::string& name,
                            std::shared_ptr<SurfaceMesh> mesh, int ordinal) {
  if (!set || !mesh) {
    AdjustShared(shared, -1);
    return;
  }
  Box box;
  mesh->GetLocalBounds(box.min, box.max);
  set->AddPendingBox(name, box);
  std::weak_ptr<MeshSet> weakSet = set;
  std::weak_ptr<Shared> weakShared = shared;
  // The worker part does nothing but hand over the completion, since the upload and the change to
  // the set belong on the frame thread. The mesh is held strongly, as nothing else may own it
  // until then.
  auto work = [records, weakSet, weakShared, name, mesh,
               ordinal](std::function<void()>& completion) {
    completion = [records, weakSet, weakShared, name, mesh, ordinal]() {
      std::shared_ptr<Shared> shared = weakShared.lock();
      if (!shared) return;
      {
        std::lock_guard<std::mutex> lock(shared->mutex);
        // Once the manager is no longer alive, the mesh is dropped without an upload.
        if (!shared->alive) return;
      }
      if (std::shared_ptr<MeshSet> target = weakSet.lock()) {
        {
          std::lock_guard<std::mutex> lock(records->mutex);
          // The colour must be in place before the mesh enters the set, where its colour can be
          // asked for. A negative ordinal takes the first palette entry.
          records->newColors[name] = GetPaletteColor(std::max(0, ordinal));
        }
        // This mark is what SaveMeshSet looks for; without it the mesh would be passed over when
        // saving.
        mesh->SetUnsaved(true);
        mesh->Upload(false);
        target->AddMesh(mesh);
        target->OnMeshLoaded(name, true);
      }
      int left = 0;
      {
        std::lock_guard<std::mutex> lock(shared->mutex);
        // The count is lowered and read under one lock, so only the completion that brings it to
        // zero reports the end.
        left = --shared->taskCount;
      }
      PrintFunc(0, "A new mesh is pushed to video memory.");
      if (left == 0) PrintFunc(0, "All new meshes loaded.");
    };
  };
  TaskManager::GetInstance()->AddTask(new TaskManager::Task(std::move(work)));
}

// ---- Saving, copying and deleting --------------------------------------------------------------

namespace {

// One `SaveMeshSet` batch: its meshes still being written and whether any write failed.
struct SaveBatch {
  std::mutex mutex;
  // Guarded by the mutex; the completion that brings it to 0 closes the batch.
  int left = 0;
  bool failed = false;
};

}  // namespace

// Hands out a copy of the accessor, so callers work on the database without holding the records'
// lock.
ProjectIO::DBAccessor MeshManager::GetDB() const {
  std::lock_guard<std::mutex> lock(m_records->mutex);
  return m_records->db;
}

// Saves in two stages: one task picks the unsaved meshes and then queues a write task for each.
// The task count covers the picking task first and the writes after it, so a host that watches it
// sees the save as one stretch of work.
void MeshManager::SaveMeshSet(const std::shared_ptr<MeshSet>& set) {
  if (!set) return;
  AdjustShared(m_shared, 1);
  // The list and the count are taken here, before the task is queued, so the worker does not touch
  // the set itself.
  const std::vector<MeshSet::MeshPtr> meshes = set->GetMeshes();
  const uint64_t unsaved = set->GetUnsavedMeshCount();
  std::shared_ptr<Records> records = m_records;
  std::weak_ptr<Shared> weakShared = m_shared;
  std::weak_ptr<MeshSet> weakSet = set;
  // Adds its delta, so a positive value raises the count; it does nothing once the shared state is
  // gone.
  auto lower = [weakShared](int delta) {
    if (std::shared_ptr<Shared> shared = weakShared.lock()) AdjustShared(shared, delta);
  };
  auto work = [records, lower, weakSet, meshes, unsaved](std::function<void()>& done) {
    // Unsaved meshes are looked for at the end of the list: with 5 meshes and 2 unsaved the loop
    // starts at 3. The minimum keeps the subtraction from wrapping below zero when the count
    // exceeds the list.
    const size_t k = static_cast<size_t>(std::min<uint64_t>(meshes.size(), unsaved));
    auto batch = std::make_shared<SaveBatch>();
    std::vector<std::pair<MeshSet::MeshPtr, glm::vec3>> toSave;
    for (size_t i = meshes.size() - k; i < meshes.size(); ++i) {
      const MeshSet::MeshPtr& mesh = meshes[i];
      if (!mesh || !mesh->IsUnsaved() || mesh->GetVertices().empty()) continue;
      // Cleared before the write is queued, so that a second save started meanwhile does not pick
      // the same mesh again; the completion sets it back if the write fails.
      mesh->SetUnsaved(false);
      const std::string name = mesh->GetName();
      std::lock_guard<std::mutex> lock(records->mutex);
      const glm::vec3 color = records->newColors[name];  // absent: black
      records->colors[name] = color;
      toSave.emplace_back(mesh, color);
    }
    // Both counters must be set before the first write is queued, or an early completion could
    // close the batch, or bring the task count to zero, while writes are still to come.
    batch->left = static_cast<int>(toSave.size());
    lower(static_cast<int>(toSave.size()));
    for (auto& [mesh, color] : toSave) {
      auto one = [records, lower, weakSet, batch, mesh = mesh,
                  color = color](std::function<void()>& completion) {
        ProjectIO::DBAccessor db;
        {
          std::lock_guard<std::mutex> lock(records->mutex);
          db = records->db;
        }
        const bool saved = mesh->SaveWithBounds(db, color, glm::mat4(1.0f));
        completion = [records, lower, weakSet, batch, mesh, saved]() {
          bool last = false, failed = false;
          {
            std::lock_guard<std::mutex> lock(batch->mutex);
            batch->failed = batch->failed || !saved;
            // Decrement and test share one lock, so exactly one completion sees the batch end,
            // along with the failures of the others.
            last = --batch->left == 0;
            failed = batch->failed;
          }
          if (saved) {
            // The CPU arrays go only after the data has been written, since they are the source of
            // any further attempt.
            mesh->ReleaseCpuGeometry();
          } else {
            // Kept with its arrays so that a later save can try again.
            mesh->SetUnsaved(true);
            PRINTFUNC_LOCATED(2, "Mesh %s could not be saved.", mesh->GetName().c_str());
          }
          // One failed mesh keeps the unsaved count and the new colours for the whole batch, so
          // the next save looks at the same meshes and still finds the colour of the one that
          // failed.
          if (last && !failed) {
            if (std::shared_ptr<MeshSet> set = weakSet.lock()) set->SetUnsavedMeshCount(0);
            std::lock_guard<std::mutex> lock(records->mutex);
            records->newColors.clear();
          }
          if (last && !failed) PrintFunc(0, "New meshes have been saved.");
          lower(-1);
        };
      };
      TaskManager::GetInstance()->AddTask(new TaskManager::Task(std::move(one)));
    }
    done = [lower] { lower(-1); };
  };
  TaskManager::GetInstance()->AddTask(new TaskManager::Task(std::move(work)));
}

// Removes the painted vertices from the mesh and writes it under its own name, on the calling
// thread. False means no mesh, no database or a failed write.
bool MeshManager::SavePaintedMesh(const std::shared_ptr<SurfaceMesh>& mesh) {
  if (!mesh) return false;
  mesh->RemovePaintedVertices();
  ProjectIO::DBAccessor db;
  glm::vec3 color;
  {
    std::lock_guard<std::mutex> lock(m_records->mutex);
    if (!m_records->hasDB) return false;
    db = m_records->db;
    color = m_records->colors[mesh->GetName()];  // absent: black
  }
  return mesh->SaveWithBounds(db, color, glm::mat4(1.0f));
}

void MeshManager::CopyMaterialRecords(const std::string& source,
                                      const std::vector<std::string>& targets) {
  ProjectIO::DBAccessor db;
  {
    std::lock_guard<std::mutex> lock(m_records->mutex);
    if (m_records->cancel || !m_records->hasDB) return;
    db = m_records->db;
  }
  MeshMaterialRecord material;
  // A source without a material record, or with an empty one, leaves the targets as they are.
  if (!MeshRecords::Read(db, source, material) || material.blob.empty()) return;
  const std::string value = MeshRecords::Serialise(material);
  ProjectIO::DBWriteBatch batch;
  for (const std::string& target : targets) {
    if (!MeshRecords::IsStorableName(target)) {
      PRINTFUNC_LOCATED(2, "Mesh name cannot be stored: %s", target.c_str());
      // One unusable name is logged and passed over; the other targets still go into the batch.
      continue;
    }
    batch.Put(db.ExperimentKey(MeshRecords::kMaterials + target), value);
  }
  if (!db.Write(batch))
    PRINTFUNC_LOCATED(2, "The material of mesh %s could not be copied.", source.c_str());
}

// The records of a mesh are spread over one key per family, so they go in a single batch and no
// half-deleted mesh is left. An empty name is refused, as it would address the bare prefixes. A
// new family of records keyed by mesh name has to be added to this list too.
void MeshManager::DeleteMeshRecords(std::string name) {
  if (name.empty()) return;
  ProjectIO::DBAccessor db = GetDB();
  ProjectIO::DBWriteBatch batch;
  for (const char* family :
       {MeshRecords::kMeshes, MeshRecords::kBoxes, MeshRecords::kMeta, MeshRecords::kColors,
        MeshRecords::kSpecificTags, MeshRecords::kMaterials, MeshRecords::kMeshTransform})
    batch.Delete(db.ExperimentKey(family + name));
  if (!db.Write(batch))
    PRINTFUNC_LOCATED(2, "The records of mesh %s could not be deleted.", name.c_str());
}
