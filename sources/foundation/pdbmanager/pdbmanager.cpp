/*
 * Loads the structures a project's database names, ties an interactive object to each residue atom
 * and turns the structures into renderer vertices. `InjectDB` replaces the list, `Update` draws it
 * and places the objects, and `UpdateSynchronous` draws the labels the last `Update` left. The
 * objects' callbacks write the highlight fields that `Update` reads, so both sides take `m_mutex`;
 * `m_structuresMutex` guards the list itself and is taken first where both are needed. A change of
 * the interaction setting is found by comparing its fresh value with `m_interactionEnabled`, which
 * `Update` stores only at its end.
 */
#include "foundation/pdbmanager/pdbmanager.h"

#include <atomic>
#include <cstring>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/meshset.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfvrworldtransform.h"

namespace {

// Compared with the sum over all structures of one `InjectDB` call, and strictly: exactly
// 1,000,000 atoms still count as a normal load.
constexpr size_t kLargeStructureAtoms = 1000000;

// Only ever counts up, so a group name is not reused after its manager is gone; the first manager
// gets "PDB1".
std::atomic<int> g_managerNumber{0};

// A name from the database that becomes a file name must be one path component.
bool IsOnePathComponent(const std::string& name) {
  // The explicit length 3 puts the zero byte into the refused set; without it the string would end
  // there, and a name holding a zero could pass here and be cut short as a C string.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// m * (p, 1) without the fourth row, summed in the order glm's product sums (so the result
// is the same to the bit) and always inlined: every atom and bond end of every frame passes here.
[[gnu::always_inline]] inline glm::vec3 Transform(const glm::mat4& m, const glm::vec3& p) {
  return (glm::vec3(m[0]) * p.x + glm::vec3(m[1]) * p.y) +
         (glm::vec3(m[2]) * p.z + glm::vec3(m[3]));
}

}  // namespace

namespace ProjectIO {

std::map<std::string, glm::mat4> ReadMat4Records(const DBAccessor& db, const std::string& prefix) {
  std::map<std::string, glm::mat4> records;
  for (DBIterator it = db.NewPrefixIterator(prefix); it.Valid(); it.Next()) {
    // An empty value hides its record, so `InjectDB` does not load a structure whose "pdb::"
    // record is empty.
    if (it.IsValueEmpty()) continue;
    const leveldb::Slice value = it.ValueSlice();
    glm::mat4 matrix(1.0f);
    // Needs 64 bytes: a 60-byte value leaves the identity, and of a longer one the first 64 bytes
    // count. Copying avoids reading floats through a pointer that may not be aligned.
    if (value.size() >= sizeof matrix) std::memcpy(&matrix[0][0], value.data(), sizeof matrix);
    records.emplace(it.GetKey(), matrix);
  }
  return records;
}

bool ReadMolecularStructure(const DBAccessor& db, const std::string& key,
                            MolecularStructure& structure) {
  std::string bytes;
  // False means only that the key is absent. A stored structure without chains gives true, so a
  // caller that needs atoms must look at the chains as well.
  if (!db.Get(key, bytes)) return false;
  DecodeMolecularStructure(bytes.data(), bytes.size(), structure);
  return true;
}

}  // namespace ProjectIO

PDBManager::PDBManager(Core* core)
    : m_core(core),
      m_interactionEnabled(ConfigManager::GetBoolVariable("enablePDBInteraction")),
      m_chainColoring(ConfigManager::GetBoolVariable("pdbChainColoring")),
      m_group("PDB" + std::to_string(++g_managerNumber)) {}

PDBManager::~PDBManager() {
  // Waits for an `Update` still drawing on the worker before the structures are freed.
  std::lock_guard<std::mutex> guard(m_structuresMutex);
  DropStructures();
}

// The caller holds `m_structuresMutex`. The order matters: objects leave the scene, then lose
// their callbacks, and only then is the memory their callbacks point into released.
void PDBManager::DropStructures() {
  if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr) scene->RemoveAll(m_group);
  // Objects a controller still holds must not call back into structures that are gone.
  for (auto& structure : m_structures)
    for (Chain& chain : structure->m_chains)
      for (Residue& residue : chain.m_residues)
        for (Atom& atom : residue.m_atoms)
          if (atom.m_interactiveObject) {
            atom.m_interactiveObject->SetHoverEnterCallback(nullptr);
            atom.m_interactiveObject->SetHoverExitCallback(nullptr);
            atom.m_interactiveObject->SetGrabEndCallback(nullptr);
            atom.m_interactiveObject->SetGrabLostCallback(nullptr);
          }
  m_structures.clear();
}

std::string PDBManager::GetAtomInfoText(const Atom& atom) {
  std::string text;
  text.reserve(80);
  // The character fields have no terminating zero, so each is appended with its full length,
  // blanks included.
  text.append("Atom: ").append(atom.m_name, 4).append("\n");
  text.append("Serial: ").append(std::to_string(atom.m_serial)).append("\n");
  text.append("Residue: ").append(atom.m_residueName, 4).append("\n");
  text.append("Sequence: ").append(std::to_string(atom.m_residueNumber)).append("\n");
  text.append("Chain: ").append(atom.m_chainID, 2);
  return text;
}

// The callbacks keep raw pointers to the structure, residue and atom. Call this only once the
// structure is completely filled: a later growth of `m_chains`, `m_residues` or a residue's
// `m_atoms` could leave them dangling. The structure may still change owner, since it lives behind
// a `unique_ptr`.
void PDBManager::InstallInteraction(MolecularStructure& structure,
                                    std::vector<std::shared_ptr<InteractiveObject>>& objects) {
  MolecularStructure* s = &structure;
  for (Chain& chain : structure.m_chains)
    for (Residue& residue : chain.m_residues)
      for (Atom& atom : residue.m_atoms) {
        auto object = std::make_shared<InteractivePointObject>();
        atom.m_interactiveObject = object;
        Residue* r = &residue;
        Atom* a = &atom;
        object->SetHoverEnterCallback([this, s, r, a](bool) {
          std::lock_guard<std::mutex> guard(m_mutex);
          // A selection outranks hovering: passing over other atoms does not replace the selected
          // residue.
          if (s->m_isSelected) return;
          s->m_highlightedResidue = *r;
          s->m_highlightedAtom = *a;
          s->m_isHovered = true;
          s->m_atomInfo = GetAtomInfoText(*a);
        });
        object->SetHoverExitCallback([this, s](bool) {
          std::lock_guard<std::mutex> guard(m_mutex);
          // Leaves `m_isSelected` alone, so a selected residue stays enlarged after the hover
          // ends.
          s->m_isHovered = false;
        });
        // Letting go of an atom selects it, and replaces an earlier selection without asking,
        // unlike hovering.
        object->SetGrabEndCallback([this, s, r, a] {
          std::lock_guard<std::mutex> guard(m_mutex);
          s->m_highlightedResidue = *r;
          s->m_highlightedAtom = *a;
          s->m_isSelected = true;
          s->m_atomInfo = GetAtomInfoText(*a);
        });
        object->SetGrabLostCallback([this, s] {
          std::lock_guard<std::mutex> guard(m_mutex);
          s->m_isSelected = false;
        });
        // Every atom gets its object even while interaction is off; it is just not handed to the
        // scene. `Update` can then add the existing objects when the setting is turned on.
        if (m_interactionEnabled) objects.push_back(object);
      }
}

std::vector<std::shared_ptr<InteractiveObject>> PDBManager::CollectObjects(
    const MolecularStructure& structure) const {
  std::vector<std::shared_ptr<InteractiveObject>> objects;
  for (const Chain& chain : structure.m_chains)
    for (const Residue& residue : chain.m_residues)
      for (const Atom& atom : residue.m_atoms)
        if (atom.m_interactiveObject) objects.push_back(atom.m_interactiveObject);
  return objects;
}

void PDBManager::InjectDB(ProjectIO::DBAccessor db) {
  std::lock_guard<std::mutex> structures(m_structuresMutex);
  DropStructures();
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // The labels belong to the structures just dropped and would otherwise be drawn until the next
    // `Update`.
    m_labels.clear();
  }
  m_db = std::move(db);
  if (!m_db.IsOpen()) return;
  const std::string experiment = m_db.GetCurrentExperiment();
  ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr;
  size_t total = 0;
  for (const auto& [key, matrix] : ProjectIO::ReadMat4Records(m_db, experiment + "::pdb::")) {
    // The name is what follows the last colon: "exp::pdb::1abc" gives "1abc".
    const std::string name = key.substr(key.rfind(':') + 1);
    if (!IsOnePathComponent(name)) continue;
    auto structure = std::make_unique<MolecularStructure>();
    try {
      ProjectIO::ReadMolecularStructure(m_db, experiment + "::embeddedPDBs::" + name, *structure);
      // Reached both when the embedded record is absent and when it holds no chains; either way
      // the ".bin" file is tried. A damaged record throws instead, so for it the file is not
      // tried.
      if (structure->m_chains.empty()) {
        QF::FileHandle file = QF::FileSystem::OpenFile(name + ".bin", QF::IFile::FILE_READ,
                                                       QF::Location::ProgramData);
        if (file.Valid()) {
          PrintFunc(0, "Deserializing %s. File size is %d", name.c_str(), int(file.GetSize()));
          *structure = MolecularStructure();
          LoadMolecularStructure(file, *structure);
        }
      }
    } catch (const std::exception& error) {
      PrintFunc(2, "Could not read structure %s: %s", name.c_str(), error.what());
      continue;
    }
    if (structure->m_chains.empty()) continue;
    total += structure->CountAtoms();
    std::vector<std::shared_ptr<InteractiveObject>> objects;
    InstallInteraction(*structure, objects);
    if (scene && !objects.empty()) scene->AddRange(std::move(objects), m_group);
    structure->m_isSelected = false;
    structure->m_isHovered = false;
    m_structures.push_back(std::move(structure));
  }
  // Two structures of 600,000 atoms each are enough. Their objects may already be in the scene;
  // the next `Update` sees the setting off and removes them.
  if (total > kLargeStructureAtoms) {
    m_largeStructure = true;
    // Saves the settings and tells their listener.
    ConfigManager::SetBoolVariable("enablePDBInteraction", false);
  }
}

glm::ivec3 PDBManager::GetAtomColor(const Atom& atom) const {
  if (!m_chainColoring) return glm::ivec3(atom.m_color[0], atom.m_color[1], atom.m_color[2]);
  // Going through `int8_t` gives the same colour whether the platform's `char` is signed or not,
  // and unsigned arithmetic wraps instead of overflowing. A blank second character counts as '1'.
  // Chain "A " has a = 65 and c = 49: 207025 % 255 = 220, 78032 % 255 = 2 and 103488 % 255 = 213.
  const uint32_t a = uint32_t(int32_t(int8_t(atom.m_chainID[0])));
  const uint32_t c = uint32_t(int32_t(int8_t(atom.m_chainID[1] == ' ' ? '1' : atom.m_chainID[1])));
  return glm::ivec3(int((a * a * c) % 255u), int(((a * c * c) >> 1) % 255u),
                    int((((a * a) >> 1) * c) % 255u));
}

void PDBManager::DrawBond(const Bond& bond, GeometryRenderer* renderer, const glm::mat4& model,
                          float width, float cut, const glm::vec3& viewer) {
  const glm::vec3 p1 = Transform(model, bond.m_first.m_position);
  // Only the first atom decides, and only in large-structure mode. The test comes before the
  // second transform and the colours, so a skipped bond costs little. `viewer` and `cut` must be
  // in the same space as the result of `model`.
  if (m_largeStructure && glm::distance(viewer, p1) >= cut) return;
  const glm::vec3 p2 = Transform(model, bond.m_second.m_position);
  const glm::ivec3 c2 = GetAtomColor(bond.m_second), c1 = GetAtomColor(bond.m_first);
  renderer->AddVertexRGB(p2, width, c2.r, c2.g, c2.b);
  renderer->AddVertexRGB(p1, width, c1.r, c1.g, c1.b);
  renderer->EndSWCChain();
}

namespace {
// The defaults are the placement used when there is no project.
struct Placement {
  glm::mat4 model{1.0f};    // M: structure to project model space
  glm::mat4 toWorld{1.0f};  // the project's model-to-world
  float size = 1.0f;        // s
  float cut = 180.0f;
  glm::vec3 viewer{0.0f};
};

Placement Place(Core* core, BaseProject* project, const glm::mat4& transform) {
  Placement p;
  VoxelProject* voxel = BaseProject::ToVoxelProject(project);
  if (voxel && voxel->GetMeshSetPtr()) p.model = voxel->GetMeshSetPtr()->GetTransform();
  // The vector has length 1 (0.57735 is about 1/√3) and its fourth component 0 drops the
  // translation, so `b` is the scale of the matrices. A uniform scale of 2 gives b = 2 and a cut
  // of 360.
  const glm::vec4 diagonal = p.model * transform * glm::vec4(glm::vec3(0.57735f), 0.0f);
  const float b = glm::length(glm::vec3(diagonal));
  ITransformation* t = project ? project->GetTransformation() : nullptr;
  p.size = (t ? t->GetScale() : 1.0f) * b;
  // Leaves out the project's scale, which `size` includes, because the viewer is brought into
  // model space before distances are taken.
  p.cut = 180.0f * b;
  if (t) p.toWorld = t->GetCorrectedTransform();
  QF::VRWorldTransform* vr = core ? core->GetVRWorldTransform() : nullptr;
  const glm::vec3 head = vr ? vr->GetHeadWorldPosition() : glm::vec3(0.0f);
  p.viewer = t ? t->WorldToModel(head) : head;
  return p;
}
}  // namespace

bool PDBManager::Update(GeometryRenderer* renderer, BaseProject* project) {
  std::lock_guard<std::mutex> structures(m_structuresMutex);
  std::vector<Label> labels;
  const Placement place = Place(m_core, project, m_transform);
  const glm::mat4& M = place.model;
  const float s = place.size;
  m_chainColoring = ConfigManager::GetBoolVariable("pdbChainColoring");
  const bool enabled = ConfigManager::GetBoolVariable("enablePDBInteraction");
  ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr;
  // Switched off since the last run: the objects leave the scene but stay on their atoms for a
  // later switch-on.
  if (!enabled && m_interactionEnabled && scene) scene->RemoveAll(m_group);
  const float bondWidth = s * m_bondScale;

  for (auto& structurePointer : m_structures) {
    MolecularStructure& S = *structurePointer;
    bool focus = false;
    Residue highlighted;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      // Switched on since the last run: flags left from before the setting was turned off must not
      // bring back an old highlight.
      if (enabled && !m_interactionEnabled) {
        S.m_isSelected = false;
        S.m_isHovered = false;
      }
      focus = enabled && (S.m_isHovered || S.m_isSelected);
      // Copied so that the lock can be released before drawing; a callback may overwrite the
      // original meanwhile.
      if (focus) highlighted = S.m_highlightedResidue;
      if (focus && !S.m_atomInfo.empty())
        labels.push_back({S.m_atomInfo, Transform(M, S.m_highlightedAtom.m_position)});
    }
    if (enabled && !m_interactionEnabled && scene) scene->AddRange(CollectObjects(S), m_group);

    if (focus) {
      for (const Bond& bond : highlighted.m_bonds)
        DrawBond(bond, renderer, M, bondWidth, place.cut, place.viewer);
      for (const Atom& atom : highlighted.m_atoms) {
        const glm::ivec3 c = GetAtomColor(atom);
        renderer->AddVertexRGB(Transform(M, atom.m_position),
                               s * atom.m_radius * m_atomScale * 1.5f, c.r, c.g, c.b);
      }
      // The highlighted atoms are drawn again here, but their grey spheres vanish inside the
      // coloured ones: with s = 1 and a radius of 1.5 they measure 0.1125 against 0.675.
      for (const Chain& chain : S.m_chains)
        for (const Atom& atom : chain.m_atoms)
          renderer->AddVertexRGB(Transform(M, atom.m_position),
                                 s * atom.m_radius * m_atomScale * 0.25f, 100, 100, 100);
      renderer->EndSpheres();
      renderer->SavePersistentCounts();
      continue;
    }

    // Vertices are given in model space, but the interactive objects need world poses, hence the
    // extra matrix.
    const glm::mat4 objectPose = place.toWorld * M;
    for (const Chain& chain : S.m_chains) {
      for (const Residue& residue : chain.m_residues) {
        for (const Bond& bond : residue.m_bonds)
          DrawBond(bond, renderer, M, bondWidth, place.cut, place.viewer);
        if (!enabled) continue;
        for (const Atom& atom : residue.m_atoms) {
          if (!atom.m_interactiveObject) continue;
          glm::mat4 pose = objectPose;
          // Keeps the rotation and scale of the structure and moves only the origin to the atom.
          pose[3] = objectPose * glm::vec4(atom.m_position, 1.0f);
          // Four times the drawn radius, which makes small atoms easier to reach: a sphere of 0.45
          // gets a grab radius of 1.8.
          atom.m_interactiveObject->SetRadius(atom.m_radius * 4.0f * s * m_atomScale);
          atom.m_interactiveObject->SetTransform(pose);
        }
      }
      for (const Atom& atom : chain.m_atoms) {
        const glm::ivec3 c = GetAtomColor(atom);
        renderer->AddVertexRGB(Transform(M, atom.m_position), s * atom.m_radius * m_atomScale, c.r,
                               c.g, c.b);
      }
      renderer->EndSpheres();
    }
    for (const Bond& bond : S.m_bonds)
      DrawBond(bond, renderer, M, bondWidth, place.cut, place.viewer);
    renderer->SavePersistentCounts();
  }
  // Stored after the loop, so that every structure sees the same change of the setting.
  m_interactionEnabled = enabled;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Replaced even when empty, which is how a label disappears once nothing is highlighted.
    m_labels = std::move(labels);
  }
  return enabled;
}

void PDBManager::UpdateSynchronous(GeometryRenderer* renderer, BaseProject*) {
  if (!m_interactionEnabled) return;
  std::vector<Label> labels;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Works on a copy, so measuring text and making textures does not hold up the callbacks or the
    // worker.
    labels = m_labels;
  }
  if (labels.empty()) return;
  LabelTextureFactory* factory = m_core ? m_core->GetLabelTextureFactory() : nullptr;
  TextEngine& text = TextEngine::GetInstance();
  const int style = text.GetFontStyleIndex("ScaleBar");
  for (const Label& label : labels) {
    const glm::ivec2 size = text.MeasureString(label.text, glm::ivec4(255), style);
    std::shared_ptr<QF::Texture> texture;
    if (factory)
      texture = factory->GetLabelTexture(label.text, glm::vec4(255.0f),
                                         glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, size, true);
    glm::vec3 at = label.position;
    // Moves the label along z in proportion to its text height: 40 units high gives a shift of 2.
    at.z += float(size.y) * 0.05f;
    renderer->AddVertex(at, 0.0005f, 200, 200, 0, 255);
    renderer->SetBillboardTexture(texture, glm::ivec4(size, size / 2));
    renderer->EndBillboards();
  }
}
