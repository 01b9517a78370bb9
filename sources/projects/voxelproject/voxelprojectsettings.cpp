// A volume project's settings: channel colours and their switches, the three shader presets,
// the look it shares with the other users of a session and takes over from them, the records
// it saves in its project database with the library thumbnail, the citation sign and the
// colour voice command.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "capture/saveimage.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/wristmenucontroller.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "printfunc.h"
#include "projects/cutplanemanager.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfjson.h"
#include "qfframework/stringconversions.h"
#include "sphinxvoicecontroller/grammarrule.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"

namespace {

// Holds the project's channel colours, switches and shader preset in step with the renderer, the
// project database and the shared state of a session. Colour ids are the stored and transmitted
// form; SetColorForChannel turns them into the matrix the renderer gets, leaving out channels that
// are switched off. Saving and loading address the per-preset records through the same name
// helpers, so a name changed on one side loses the other's data. Sharing sends the current look
// through the multiplayer client, and receiving compares the shared state with the local one and
// applies the differences: cut planes first, then render, then palette.
const char* const kSettingsColourNames[] = {"red",  "orange", "yellow", "green", "light blue",
                                            "blue", "violet", "white",  "grey",  "black"};
// The voice command that toggles the channels of a spoken colour.
constexpr int kSettingsColourCommand = 2;
// Voice state "DenseVoxelViewer".
constexpr int kSettingsVoiceState = 2;
// The library thumbnail's side in pixels.
constexpr int kSettingsThumbnailSide = 135;
// Stored projects name the per-preset records by dropping one leading letter per preset.
std::string SettingsPresetName(const char* name, int preset) {
  // Preset 0 keeps "playbackHz", preset 1 gives "laybackHz" and preset 2 "aybackHz". The clamp
  // treats a preset below 0 as 0 and one above 2 as 2, and the minimum keeps substr from throwing
  // on a name shorter than the cut.
  const std::string text(name);
  return text.substr(std::min(text.size(), size_t(std::clamp(preset, 0, 2))));
}
// The render record whose presence marks a preset.
std::string SettingsRenderRecord(int preset) {
  // Unlike the other per-preset records this one takes a numeric suffix: preset 0 reads
  // "activeRenderer", preset 2 "activeRenderer2".
  return preset < 1 ? std::string("activeRenderer") : "activeRenderer" + std::to_string(preset);
}
// The bound is the length of the name table above and of the table in GetColorFromTable, which
// share one order; a new colour has to be added to both and counted here.
bool SettingsIsColourId(int id) {
  return id >= 0 && id < 10;
}
// A plane all of whose components compare equal to zero; NaN counts as equal here, as the
// stored lists have always treated it.
bool SettingsIsEmptyPlane(const glm::vec4& plane) {
  for (int i = 0; i < 4; ++i)
    if (!(std::isnan(plane[i]) || plane[i] == 0.0f)) return false;
  // One non-zero component is enough to keep a plane, so (0, 0, 0, 0.5) is not empty.
  return true;
}
// The uniform text that travels between users: one line, no indentation.
std::string SettingsUniformText(const RenderSchemes::Render& render) {
  // ReceiveSharedRender compares this text byte for byte with what a peer sent. Sender and
  // receiver must therefore format alike, or equal settings would look different and be loaded
  // again on each pass.
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, render.Serialize());
}
// Writes a record through a growing in-memory file; the bytes are the file's.
template <typename T>
void SettingsPutRecord(ProjectIO::DBAccessor& db, const std::string& name, const T& value) {
  // The name goes through ExperimentKey, so a reader has to wrap it the same way to find the
  // record.
  db.PutSerialised(db.ExperimentKey(name), value);
}

}  // namespace

// ---- Channel colours ---------------------------------------------------------------------------

std::string VoxelProject::GetColorNameStr(Colors id) {
  return SettingsIsColourId(int(id)) ? kSettingsColourNames[int(id)] : "";
}

// The reverse of GetColorNameStr, by exact match. An unknown name gives Black, which callers
// cannot tell from the word "black".
VoxelProject::Colors VoxelProject::GetColorTypeFromStr(const std::string& name) {
  for (int id = 0; id < 10; ++id)
    if (name == kSettingsColourNames[id]) return Colors(id);
  return Black;
}

// The path for a colour chosen locally: it stores the id, updates the renderer, tells the peers
// and refreshes the menu and the voice grammar. Code that applies a peer's colours writes the id
// and the matrix directly instead, so that nothing is sent back.
void VoxelProject::SetColorIdForChannel(int channel, Colors id) {
  NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
  // In narration state 2 the request is dropped before anything has changed, so ids, matrix and
  // peers stay in agreement.
  if (narration && narration->GetState() == 2) return;
  if (channel < 0 || channel >= 4 || !SettingsIsColourId(int(id))) return;
  m_colorIds[size_t(channel)] = id;
  SetColorForChannel(channel, GetColorFromTable(id));
  // The shared field holds the four ids together, so a change to one channel sends them all.
  if (MultiplayerClient* client = Client())
    client->UpdateColorMatrix(
        glm::ivec4(m_colorIds[0], m_colorIds[1], m_colorIds[2], m_colorIds[3]));
  if (MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr)
    if (WristMenuController* wrist = menus->GetWristMenuController())
      wrist->ColourChannelCheckboxes();
  // The grammar's words are the names of the channels' current colours, so it goes stale with each
  // colour change.
  UpdateVCmdGrammarRule();
}

// Replaces the default colours by channel count: three channels become violet, yellow and light
// blue, while a single channel keeps its white. LoadSavedColorMatrix leaves the colours alone in
// this mode, so saved ones do not overwrite these when a project opens.
void VoxelProject::SetColorBlindMode() {
  if (!ConfigManager::GetBoolVariable("useColorBlindMode")) return;
  const int n = GetChannelCount();
  if (n > 1) {
    SetColorIdForChannel(0, Violet);
    SetColorIdForChannel(1, Yellow);
  }
  if (n > 2) SetColorIdForChannel(2, LightBlue);
  if (n > 3) SetColorIdForChannel(3, Blue);
}

// Flipping a switch does not reach the renderer by itself. Writing channel 0's own colour back
// changes no colour but makes SetColorForChannel rebuild the whole matrix from the four switches.
void VoxelProject::ToggleColorChannelSwitch(unsigned int channel) {
  if (channel < 4) m_channelSwitches[channel] = !m_channelSwitches[channel];
  SetColorForChannel(0, GetColorForChannel(0));
}

// Opening passes true, which first moves the colour lists of the three presets from their old
// record name to the new one; changing the preset passes false and just reads.
void VoxelProject::LoadSavedColorMatrix(bool migrate) {
  if (m_projectFile.IsEmpty()) return;
  ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
  if (migrate) {
    for (int preset = 0; preset < 3; ++preset) {
      const std::string old = SettingsPresetName("colorMatrix", preset);
      // The list is read before its record is deleted on the next line. Once the old record is
      // gone, a later opening finds nothing to move and leaves the new record as it is.
      std::vector<int32_t> ids = db.GetSerialised(db.ExperimentKey(old), std::vector<int32_t>());
      db.DeleteExperimentKey(old);
      // Without this an absent old list would overwrite a good "colorSwitch::" record with an
      // empty one.
      if (ids.empty()) continue;
      // A single channel is shown in white, as in the defaults set on opening, whatever the old
      // list said.
      if (GetChannelCount() == 1) ids[0] = White;
      SettingsPutRecord(db, SettingsPresetName("colorSwitch::", preset), ids);
    }
  }
  const std::vector<int32_t> ids =
      db.GetSerialised(db.ExperimentKey(SettingsPresetName("colorSwitch::", m_shaderPreset)),
                       std::vector<int32_t>());
  // Tested after the migration, so the records are moved even when the colour-blind palette keeps
  // them from being applied.
  if (ids.empty() || ConfigManager::GetBoolVariable("useColorBlindMode")) return;
  // The data model has four channels and ten colours: longer lists and unknown ids (left by
  // other writers or damage) must not index past them.
  for (size_t i = 0; i < ids.size() && i < 4; ++i) {
    // A skipped id leaves its channel's present colour: the list 0, 12, 5 sets channel 0 to red
    // and channel 2 to blue and does not touch channel 1.
    if (!SettingsIsColourId(ids[i])) continue;
    m_colorIds[i] = ids[i];
    SetColorForChannel(int(i), GetColorFromTable(ids[i]));
  }
}

// ---- Shader presets ----------------------------------------------------------------------------

bool VoxelProject::HasShaderPreset(int preset) {
  if (m_projectFile.IsEmpty()) return false;
  ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
  // INT_MAX is the fallback for a missing record, so getting it back means that the preset was not
  // stored.
  return db.ReadInt(SettingsRenderRecord(preset), INT_MAX) != INT_MAX;
}

void VoxelProject::SetShaderPreset(int preset) {
  // Set before the check and before LoadSavedColorMatrix, which picks its record by this member. A
  // preset without records is still selected: the look on screen stays, and the next save stores
  // it under that preset.
  m_shaderPreset = preset;
  if (!HasShaderPreset(preset)) return;
  GetRenderSchemes()->LoadShaderSettings(m_projectFile, preset);
  ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
  const int stored = db.ReadInt(SettingsPresetName("playbackHz", preset), m_frameHzIndex);
  // The remainder keeps the sign in C++, so the count is added and the remainder taken again to
  // land in 0 to kFrameHzCount - 1. A stored -1 gives the last index, and a stored kFrameHzCount
  // gives 0.
  m_frameHzIndex = ((stored % kFrameHzCount) + kFrameHzCount) % kFrameHzCount;
  LoadSavedColorMatrix(false);
  // Comes last so that the peers get the preset's render, palette and colours together, not a
  // mixture with the previous ones.
  ShareShaderSettings();
}

// ---- Sharing -----------------------------------------------------------------------------------

void VoxelProject::ShareProjectSettings() {
  NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
  if (narration && narration->GetState() == 2) return;
  MultiplayerClient* client = Client();
  if (!client) return;
  ShareShaderSettings();
  client->UpdateCutplanes(m_octree.GetCutPlaneList());
  GetROIManager()->SetPerformRoi(true);
  MeshManager* meshes = GetMeshManager();
  client->UpdateSurfaceTagOpacities(meshes->GetTagOpacities());
  client->UpdateSurfaceGlobalOpacity(meshes->GetGlobalOpacity());
  TransferFunction* function = GetRenderSchemes()->GetTransferFunction();
  client->UpdateTransferFunctionColors(function->GetColorPoints());
  client->UpdateTransferFunctionOpacity(function->GetOpacityPoints());
  if (m_meshSet) {
    // Main and attached projects have separate shared fields. An attached project sends the
    // transform of its mesh set as a whole; the main one also sends those of the single meshes.
    if (GetIsAttached()) {
      client->UpdateAttachedMeshTransform(m_meshSet->GetTransform());
    } else {
      client->UpdateMeshTransform(m_meshSet->GetTransform());
      m_meshSet->ShareMeshTransforms();
    }
  }
  if (OnionTrackingManager* onions = GetOnionTrackingManager()) onions->UpdateWorldState();
}

void VoxelProject::ShareShaderSettings() {
  MultiplayerClient* client = Client();
  RenderSchemes* schemes = GetRenderSchemes();
  RenderSchemes::Render* render = schemes->GetCurrentRender();
  // Without a session or a current render there is nothing to send; the render is dereferenced
  // below for its uniforms and variant.
  if (!client || !render) return;
  const bool attached = GetIsAttached();
  const int renderId = schemes->GetCurrentRenderID();
  const std::string uniforms = SettingsUniformText(*render);
  const glm::ivec4 ids(m_colorIds[0], m_colorIds[1], m_colorIds[2], m_colorIds[3]);
  const std::string palette = schemes->GetCurrentPaletteID();
  if (attached) {
    client->UpdateAttachedShaderRenderID(renderId);
    client->UpdateAttachedShaderVariant(render->GetActiveVariant());
    client->UpdateAttachedShaderUniforms(uniforms);
    client->UpdateAttachedColorMatrix(ids);
    client->UpdateNewAttachedColorPalette(palette);
  } else {
    client->UpdateShaderRenderID(renderId);
    client->UpdateShaderVariant(render->GetActiveVariant());
    client->UpdateShaderUniforms(uniforms);
    client->UpdateColorMatrix(ids);
    client->UpdateNewColorPalette(palette);
    // The palette travels by name, and the raster lets a peer that does not know the name build
    // the palette itself.
    client->UpdateRasterPalette(schemes->GetRaster());
  }
}

// The render is taken over before the palette, because the palette step relies on the render
// already being the chosen one. Without a world state the local look stays.
void VoxelProject::ReceiveSharedProjectSettings() {
  StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  if (!world) return;
  ReceiveSharedCutPlanes(*world);
  ReceiveSharedRender(*world);
  ReceiveSharedPalette(*world);
  std::vector<std::pair<float, glm::vec3>> colours;
  std::vector<std::pair<float, float>> opacities;
  world->ReadSection(18, colours);
  world->ReadSection(19, opacities);
  // Both lists are read first and handed over in one call, so the function does not mix new
  // colours with old opacities.
  GetRenderSchemes()->GetTransferFunction()->SetPoints(colours, opacities);
}

// Rebuilds the planes from the shared list instead of comparing them: it clears what is there,
// walks the slot index to 0, fills slots in order and then walks back to the slot that was active
// before.
void VoxelProject::ReceiveSharedCutPlanes(StateSync::WorldState& world) {
  // Placing planes moves the index. With slot 3 active and two shared planes, the index stands at
  // 2 after the loop, and one further step brings it back to 3.
  const int remembered = m_octree.GetCutplaneIndex();
  m_slabActive = false;
  m_octree.ResetCutplane(false);
  if (m_meshSet) m_meshSet->SetCutPlaneCount(0);
  // The index runs round its ten slots; the bound keeps a driver that never reaches 0 from
  // holding the frame.
  for (int step = 0; step < OctreeDriver::kMaxCutPlanes && m_octree.GetCutplaneIndex() != 0; ++step)
    NextCutplaneObject();
  // The planes lie one after another as plain floats, four to a plane, so plane 2 occupies values
  // 8 to 11.
  const auto values = world.GetField<std::array<float, 4 * OctreeDriver::kMaxCutPlanes>>(
      StateSync::RecordOffset::Cutplanes);
  for (int i = 0; i < OctreeDriver::kMaxCutPlanes; ++i) {
    const glm::vec4 plane(values[size_t(4 * i)], values[size_t(4 * i + 1)],
                          values[size_t(4 * i + 2)], values[size_t(4 * i + 3)]);
    // Skipping does not advance the index, so planes close up: shared slots 0 and 4 end in local
    // slots 0 and 1.
    if (SettingsIsEmptyPlane(plane)) continue;
    SetCutPlaneObject(plane, false);
    NextCutplaneObject();
  }
  for (int step = 0;
       step < OctreeDriver::kMaxCutPlanes && m_octree.GetCutplaneIndex() != remembered; ++step)
    NextCutplaneObject();
}

// Works from coarse to fine: render, then its variant, then its uniforms, then the channel
// colours. Variant and uniforms belong to a particular render, so applying them earlier would
// change the one being replaced.
void VoxelProject::ReceiveSharedRender(StateSync::WorldState& world) {
  namespace Offset = StateSync::RecordOffset;
  const bool attached = GetIsAttached();
  RenderSchemes* schemes = GetRenderSchemes();
  MultiplayerClient* client = Client();

  const int renderId =
      world.GetField<int32_t>(attached ? Offset::AttachedShaderRenderID : Offset::ShaderRenderID);
  // -1 stands for a render nobody has shared and is passed over silently; other indices outside
  // the render list are logged and ignored.
  if (renderId != -1 && renderId != schemes->GetCurrentRenderID()) {
    if (renderId < 0 || renderId >= schemes->GetRenderCount())
      PrintFunc(1, "Ignoring the shared render index %d", renderId);
    else {
      schemes->ActivateRender(renderId, false);
      DenseVoxelActionMenuState::RebuildIfOnTop(m_core ? m_core->GetMenuStateMachine() : nullptr);
    }
  }

  // Fetched after the activation above, so that it points to the new render.
  RenderSchemes::Render* render = schemes->GetCurrentRender();
  const int variant =
      world.GetField<int32_t>(attached ? Offset::AttachedShaderVariant : Offset::ShaderVariant);
  if (render && variant != -1 && variant != render->GetActiveVariant()) {
    render->SetActiveVariant(variant);
    // Reading the variant back shows whether the render accepted it. If not, the shared render
    // index is set to 0, which moves the session to a render index others can follow too.
    if (render->GetActiveVariant() != variant && client) {
      if (attached)
        client->UpdateAttachedShaderRenderID(0);
      else
        client->UpdateShaderRenderID(0);
    }
    DenseVoxelActionMenuState::RebuildIfOnTop(m_core ? m_core->GetMenuStateMachine() : nullptr);
    // The option is set again after a change of variant, from whether regions are drawn locally.
    render->EnableOption("ROI", GetROIManager()->GetIsRoiDrawn(), true);
  }

  const int uniformSection = attached ? 3 : 2;
  std::string text;
  if (!world.GetSectionBytes(uniformSection).empty()) world.ReadSection(uniformSection, text);
  // Text that equals the render's own serialisation needs no loading. While m_isAdjustingUniforms
  // is set, incoming text is held off, so it cannot overwrite the values being adjusted.
  if (render && !m_isAdjustingUniforms && !text.empty() && text != SettingsUniformText(*render)) {
    Json::Value sliders;
    std::string errors;
    // What a peer sends is loaded only when it parses: half a document would set sliders to
    // whatever the reader made of it.
    if (QF::ParseJson(text, sliders, &errors))
      render->Deserialize(sliders);
    else
      PrintFunc(1, "Ignoring shared render settings that do not parse: %s", errors.c_str());
  }

  const auto ids = world.GetField<std::array<int32_t, 4>>(attached ? Offset::AttachedColorMatrix
                                                                   : Offset::ColorMatrix);
  // Four times -1 means that no colours were shared, and ids equal to the local ones need no work.
  // Otherwise each channel is decided alone: 7, -1, -1, 12 makes channel 0 white, keeps channels 1
  // and 2 silently and keeps channel 3 with a log line.
  if (!std::all_of(ids.begin(), ids.end(), [](int32_t id) { return id == -1; }) &&
      !std::equal(ids.begin(), ids.end(), m_colorIds.begin())) {
    for (size_t i = 0; i < 4; ++i) {
      // A peer's id outside the table counts as not set for that channel.
      if (!SettingsIsColourId(ids[i])) {
        if (ids[i] != -1)
          PrintFunc(1, "Ignoring the shared colour id %d of channel %zu", ids[i], i);
        continue;
      }
      // Written directly, since SetColorIdForChannel would send the ids back to the session they
      // came from.
      m_colorIds[i] = ids[i];
      SetColorForChannel(int(i), GetColorFromTable(ids[i]));
    }
  }
}

// A palette can be shared by index and by name. The name is handled second and so wins when both
// are set.
void VoxelProject::ReceiveSharedPalette(StateSync::WorldState& world) {
  namespace Offset = StateSync::RecordOffset;
  const bool attached = GetIsAttached();
  RenderSchemes* schemes = GetRenderSchemes();
  const int index =
      world.GetField<int32_t>(attached ? Offset::AttachedColorPalette : Offset::ColorPalette);
  if (index != -1 && index != schemes->GetCurrentPaletteIDint()) {
    // The index selects the palette only; the render stays the one the step before chose.
    // An index the set does not know changes nothing.
    schemes->SetCurrentPalette(index);
    // SetCurrentPalette reports nothing here, so the index is read back to find out whether it was
    // taken.
    if (schemes->GetCurrentPaletteIDint() != index)
      PrintFunc(1, "Ignoring the shared palette index %d", index);
  }

  const int nameSection = attached ? 24 : 21;
  std::string name;
  if (!world.GetSectionBytes(nameSection).empty()) world.ReadSection(nameSection, name);
  if (!name.empty()) {
    // Already showing the named palette, so the raster need not be read.
    if (name == schemes->GetCurrentPaletteID()) return;
    if (schemes->HasPalette(name)) {
      schemes->SetCurrentPalette(name);
      return;
    }
    // Reached for a name the local set does not have. The raster supplies the palette's content;
    // if it is not valid, the current palette stays.
    const int rasterSection = attached ? 23 : 22;
    Raster raster;
    if (!world.GetSectionBytes(rasterSection).empty()) world.ReadSection(rasterSection, raster);
    if (raster.Valid()) schemes->AddPalette(name, raster);
  } else if (index == -1 && schemes->GetCurrentPaletteIDint() != 1) {
    // With neither name nor index shared, the project returns to the first palette, except when
    // index 1 is current, which is left alone.
    schemes->SetCurrentPalette(0);
  }
}

// ---- Saved records -----------------------------------------------------------------------------

void VoxelProject::SaveSettings() {
  SaveShaderSettings();
  SaveCutPlanes();
  SaveCutPlanesColorList();
  // The stored axis mapping is read back into the SavedData plot on opening, so it is written just
  // when that plot is the one in use.
  if (GetCurrentMultivariateDataSource() == MVD::SavedData) SaveAnnotationMVDAxisIndex();
}

void VoxelProject::SaveShaderSettings() {
  if (m_projectFile.IsEmpty()) return;
  GetRenderSchemes()->SaveShaderSettings(m_projectFile, m_shaderPreset);
  ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
  // The member is a fixed array, while LoadSavedColorMatrix reads a vector of int32_t; the record
  // must be written as that type.
  const std::vector<int32_t> ids(m_colorIds.begin(), m_colorIds.end());
  SettingsPutRecord(db, SettingsPresetName("colorSwitch::", m_shaderPreset), ids);
  // Written under the bare name, without ExperimentKey, because SetShaderPreset and the opening
  // code read it that way.
  db.WriteInt(SettingsPresetName("playbackHz", m_shaderPreset), m_frameHzIndex);
  VolumeLibrary* library = m_core ? m_core->GetVolumeLibrary() : nullptr;
  // Saving takes a picture just when the library entry has none, so an existing thumbnail is not
  // replaced.
  if (library && library->GetEntry(m_projectFile.GetProjectName()).thumbnail.empty())
    SetAutoThumbnail();
}

void VoxelProject::SaveCutPlanes() {
  if (m_projectFile.IsEmpty()) return;
  std::vector<glm::vec4> planes;
  // Unused slots are left out, and opening places the list in consecutive slots. With no planes at
  // all an empty list is still written, which clears an earlier one.
  for (const glm::vec4& plane : m_octree.GetCutPlaneList())
    if (!SettingsIsEmptyPlane(plane)) planes.push_back(plane);
  ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
  SettingsPutRecord(db, "cutPlaneList", planes);
}

void VoxelProject::SaveCutPlanesColorList() {
  if (m_projectFile.IsEmpty()) return;
  std::vector<glm::vec4> colours;
  // One colour for each slot index from 0 to 9, so the position in the list identifies the slot.
  for (int i = 0; i < 10; ++i) colours.push_back(GetCutPlaneManager()->GetColor(i));
  ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
  SettingsPutRecord(db, "cutPlanesColorList", colours);
}

void VoxelProject::SaveAnnotationMVDAxisIndex() {
  if (m_projectFile.IsEmpty()) return;
  std::shared_ptr<MVD::Visualization>& plot = m_multivariateDataMap[MVD::SavedData];
  // The map's index operator inserts a null pointer for a source it lacks, hence the check.
  if (!plot) return;
  const glm::ivec4 axes = plot->GetAxisIndex();
  ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
  SettingsPutRecord(db, "mvdAxisIndex", axes);
}

// Returns before the picture exists. It registers a receiver and switches thumbnail capture on; a
// later frame calls the receiver, a worker shrinks and encodes it, and the completion stores the
// text in the library.
void VoxelProject::SetAutoThumbnail() {
  CaptureManager* capture = m_core ? m_core->GetCaptureManager() : nullptr;
  if (!capture || m_projectFile.IsEmpty()) return;
  VolumeLibrary* library = m_core->GetVolumeLibrary();
  const std::string name = m_projectFile.GetProjectName();
  // Captures the name by value and not the project, which may be gone by the time the frame
  // arrives.
  auto store = [capture, library, name](const Raster& frame) {
    capture->SetIsThumbnailCapture(false);
    // Resizing and encoding run on a worker; the library is changed only by the frame
    // thread, in the task's completion, so it never races with the menus.
    auto* task = new TaskManager::Task([frame, library, name](std::function<void()>& done) {
      const Raster small = Resize(frame, glm::ivec2(kSettingsThumbnailSide));
      const std::vector<uint8_t> png = Raster2PNG(small);
      // Leaving without setting the completion means that a failed encoding changes nothing in the
      // library.
      if (png.empty()) return;
      std::string text = Base64Encode(png.data(), unsigned(png.size()));
      done = [library, name, text = std::move(text)] {
        if (!library) return;
        // Looked up again at this point instead of being carried from the start, so changes made
        // to the entry in the meantime are not written over.
        VolumeLibrary::LibraryEntry entry = library->GetEntry(name);
        // A name the library does not know gives an entry without a path, which must not be
        // stored.
        if (entry.path.empty()) return;
        entry.thumbnail = text;
        library->PutEntry(entry, "", true);
      };
    });
    TaskManager::GetInstance()->AddPriorityTask(task);
  };
  // The receiver is in place before capture is switched on, so the first thumbnail frame has
  // somewhere to go.
  capture->SetReciever(std::make_shared<CallbackCaptureReciever>(glm::ivec2(kSettingsThumbnailSide),
                                                                 std::move(store)));
  capture->SetIsThumbnailCapture(true);
}

// ---- Citation panel and voice command ----------------------------------------------------------

void VoxelProject::DrawCitationPanel() {
  // The texture is made on opening and stays unset for a project without a citation, which then
  // draws no panel.
  if (!m_transformation || !m_citationTexture) return;
  GeometryRenderer* gr = GetGrFront();
  // The model-space length of one world unit. Scaling each size and offset by it keeps the panel
  // equally large in the room however the volume is scaled.
  const float c = m_transformation->WorldLengthToModel(1.0f);
  const glm::vec3 corner = m_transformation->GetBoundingBox().min;
  const float x0 = corner.x, y0 = corner.y, z0 = corner.z;
  const float W = float(m_citationPanelSize.x), H = float(m_citationPanelSize.y);
  // Half extents: a text 1000 pixels wide has a = 0.15 world units and so spans 0.3. The margin m
  // lets the background stand out beyond the text on each side.
  const float a = W * 0.00015f * c, b = H * 0.00015f * c, m = 0.0015f * c;
  const glm::ivec2 centre(m_citationPanelSize / 2);

  // Three vertices give a quad: a corner, its neighbour along x and its neighbour along z. The
  // background lies at 0.009 below the corner, between the front text at 0.010 and the back text
  // at 0.008, so each text is in front of it when seen from its own side.
  gr->AddVertex({x0 - m, y0 - 0.009f * c, z0 - m}, 0.0f, 255, 255, 255, 255);
  gr->AddVertex({x0 + 2 * a + m, y0 - 0.009f * c, z0 - m}, 0.0f, 255, 255, 255, 255);
  gr->AddVertex({x0 - m, y0 - 0.009f * c, z0 + 2 * b + m}, 0.0f, 255, 255, 255, 255);
  gr->SetBillboardTexture(m_citationBackground, glm::ivec4(m_citationPanelSize + 10, centre));
  gr->EndAlphaBillboards();

  const glm::ivec4 rect(m_citationPanelSize, centre);
  gr->AddVertex({x0, y0 - 0.01f * c, z0}, 0.0f, 255, 255, 255, 255);
  gr->AddVertex({x0 + 2 * a, y0 - 0.01f * c, z0}, 0.0f, 255, 255, 255, 255);
  gr->AddVertex({x0, y0 - 0.01f * c, z0 + 2 * b}, 0.0f, 255, 255, 255, 255);
  gr->SetBillboardTexture(m_citationTexture, rect);
  gr->EndAlphaBillboards();

  // Mirrored, so that it reads from behind.
  gr->AddVertex({x0 + 2 * a, y0 - 0.008f * c, z0}, 0.0f, 255, 255, 255, 255);
  gr->AddVertex({x0, y0 - 0.008f * c, z0}, 0.0f, 255, 255, 255, 255);
  gr->AddVertex({x0 + 2 * a, y0 - 0.008f * c, z0 + 2 * b}, 0.0f, 255, 255, 255, 255);
  gr->SetBillboardTexture(m_citationTexture, rect);
  gr->EndAlphaBillboards();
}

void VoxelProject::UpdateVCmdGrammarRule() {
  if (!m_voiceRule) return;
  // Without clearing, words for colours no longer in use would remain in the rule beside the new
  // ones.
  m_voiceRule->ClearChildren();
  auto colours = std::make_shared<VoiceCmd::GrammarRule>(VoiceCmd::GrammarRule::Alternatives, true);
  for (int channel = 0; channel < 4; ++channel)
    colours->AddWord(GetColorNameStr(Colors(m_colorIds[size_t(channel)])));
  m_voiceRule->AddChild(colours);
  VoiceCmd::VoiceCommandManager* voice = m_core ? m_core->GetVoiceCommandManager() : nullptr;
  if (!voice) return;
  voice->SetStateGrammarRule(kSettingsVoiceState);
  // EventReceiver_OnEvent takes the colour from group 1 of the match, so the rule's group layout
  // and that index have to change together.
  voice->SetStateRegex(kSettingsColourCommand, m_voiceRule->ToRegex());
}

void VoxelProject::EventReceiver_OnEvent(const VoiceCmd::VoiceCommandEvent& event) {
  BaseProject::EventReceiver_OnEvent(event);
  // The size test protects the access to group 1 on the next line.
  if (event.m_id != kSettingsColourCommand || event.m_groups.size() < 2) return;
  const Colors colour = GetColorTypeFromStr(event.m_groups[1]);
  // Each channel with the spoken colour is toggled: with red, green, blue and violet, "green"
  // flips channel 1 alone, while two green channels would both flip.
  for (size_t i = 0; i < 4; ++i)
    if (m_colorIds[i] == colour) m_channelSwitches[i] = !m_channelSwitches[i];
  // One push after the loop brings the renderer up to date for all toggled channels, as in
  // ToggleColorChannelSwitch.
  SetColorForChannel(0, GetColorForChannel(0));
}
