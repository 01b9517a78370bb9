/*
 * Carries out the requests of the local channel, one class for each kind. A command parses and
 * checks its text on the calling thread, does its engine work in steps posted to the frame thread,
 * and answers through the reply queue. Opening and creating a project go on in a pool task after
 * Execute has returned; the other commands finish within Execute. Every path has to end in Finish
 * or SetFinished, since the listener waits for that. Steps write their results into locals of the
 * caller, which works because RunOnFrameThread does not return while a step is running.
 */
#include "ipc/ipccommands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <boost/filesystem.hpp>

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "core.h"
#include "datalibraries/libraryfiles.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/conversiondriver.h"
#include "foundation/voxels/displaydefaults.h"
#include "foundation/voxels/operator.h"
#include "foundation/voxels/projectdatatypes.h"
#include "foundation/voxels/readers/dicomreader.h"
#include "foundation/voxels/readers/directorydescription.h"
#include "foundation/voxels/readers/sourceformats.h"
#include "foundation/voxels/readers/tiffreader.h"
#include "foundation/voxels/readers/wholeinput.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/confettimanager.h"
#include "hud/hud.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/localroomfinder.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/serversecretaryrelay.h"
#include "narration/narrationplayer.h"
#include "online/userauthenticator/userauthenticator.h"
#include "online/webcall.h"
#include "platform/filereplace.h"
#include "presentations/cardmanager.h"
#include "presentations/cardrecord.h"
#include "presentations/presentationmanager.h"
#include "projectfileio/projectio.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfjson.h"
#include "qfframework/qftextengine/textengine.h"
#include "statesync/istateprocessor.h"
#include "taskmanager/taskmanager.h"

namespace {

// Closes the open projects and leaves the menus at their empty base.
void CloseProjectsToBase(Core& core) {
  core.CloseProjects();
  if (MenuStateMachine* menus = core.GetMenuStateMachine()) {
    // The old states are popped before the empty one is pushed, so that the empty state is the
    // only one left.
    menus->PopAllStates();
    menus->PushState<EmptyMenuState>();
  }
}

// For use inside a frame-thread step. The pointer is looked up anew in each step and not kept,
// because the project may be closed between two steps.
RenderSchemes* CurrentRenderSchemes(Core& core) {
  VoxelProject* project = BaseProject::ToVoxelProject(core.GetProject());
  return project ? project->GetRenderSchemes() : nullptr;
}

// A project name that is one path component of its own.
bool IsPlainName(const std::string& name) {
  // Keeps folder / name directly inside the folder: "a/b" and ".." would lead elsewhere, and an
  // empty name would denote the folder itself, which creation might then try to remove.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// A voxel dimension as the request wrote it: leading blanks skipped, text after the number
// ignored; false unless it starts with a positive finite number.
bool ParseDimension(const std::string& text, float& value) {
  const char* start = text.c_str();
  char* end = nullptr;
  // "0.5 mm" gives 0.5. "abc" leaves end at start and is refused; "1e99" overflows to infinity and
  // "nan" is no number, so both fail the finite test; "0" and "-1" fail the last one.
  value = std::strtof(start, &end);
  return end != start && std::isfinite(value) && value > 0.0f;
}

// Sent when RunOnFrameThread returns false, which happens on a timeout and also when the listener
// stops.
const char* kFrameThreadBusy = "The engine did not answer in time.";

}  // namespace

// ---- Type 0 --------------------------------------------------------------------------------

void OpenProjectCommand::Execute(const char* data, size_t size) {
  // "A<tab>B" asks for two projects, "A" for one; fields after the second are ignored.
  const std::vector<std::string> fields = IPC::SplitFields(Text(data, size), '\t');
  const std::string first = fields[0];
  const bool two = fields.size() > 1;
  const std::string second = two ? fields[1] : "";
  std::string refusal;
  const bool ran = RunOnFrameThread([&](Core& core) {
    VolumeLibrary* library = core.GetVolumeLibrary();
    // Both names and both files are checked before the card is restored, so a refused request
    // leaves the open project as it was.
    if (!library || !library->HasEntry(first)) {
      refusal = "No project named " + first + " was found.";
      return;
    }
    if (two && !library->HasEntry(second)) {
      refusal = "No project named " + second + " was found.";
      return;
    }
    // A file that is gone would leave the client waiting for a project that never opens.
    for (const std::string& name :
         two ? std::vector<std::string>{first, second} : std::vector<std::string>{first}) {
      // An empty message means that nothing is missing; refusal therefore stays empty when the
      // loop runs to its end.
      refusal = VolumeLibrary::MissingFileMessage(library->GetEntry(name));
      if (!refusal.empty()) {
        NotificationMessage("%s", refusal.c_str());
        return;
      }
    }
    CardRecord card;
    card.m_projectName = first;
    // Without a second project this name is a newline, not an empty string; m_has_2 tells the two
    // cases apart.
    card.m_projectName_2 = two ? second : "\n";
    card.m_has_2 = two;
    card.m_currentFrame = -1;
    card.m_hasPose = false;
    if (CardManager* cards = core.GetCardManager()) cards->RestoreState(card, second);
  });
  // Tested before the refusal, because a step that never ran has left the refusal empty.
  if (!ran) return Finish(kFrameThreadBusy);
  if (!refusal.empty()) return Finish(refusal);

  // The pool task keeps this typed pointer, so the command lives on after Execute returns and the
  // listener can go on sending replies during the wait.
  auto self = std::static_pointer_cast<OpenProjectCommand>(shared_from_this());
  AddPoolTask([self, first, two, second] {
    const auto until = std::chrono::steady_clock::now() + kOpenBound;
    bool open = false;
    while (!open && std::chrono::steady_clock::now() < until) {
      // Each poll is a short step of its own, which leaves the frame thread free to load the
      // project between polls.
      if (!self->RunOnFrameThread([&open](Core& core) { open = core.GetProject() != nullptr; }))
        break;
      if (!open && !self->SleepUnlessStopping(std::chrono::milliseconds(10))) break;
    }
    // The time bound, an unanswered step and a stopping listener all end here with the same reply.
    if (!open) return self->Finish("Timed out waiting for project " + first + ".");
    self->Finish("Opened project " + first + (two ? " and project " + second : "") + ".");
  });
}

// ---- Type 1 --------------------------------------------------------------------------------

void CreateProjectCommand::Execute(const char* data, size_t size) {
  std::vector<std::string> fields = IPC::SplitFields(Text(data, size), '\t');
  // The fields are the reference file, the output folder, the project name, the bit depth and the
  // voxel size. The last may be empty, but its tab must be there: four fields are refused.
  if (fields.size() != 5) return Finish("Expected five tab-separated fields.");
  const std::string& reference = fields[0];
  const boost::filesystem::path folder(fields[1]);
  const std::string& name = fields[2];
  boost::system::error_code ec;
  // The error_code overload makes a folder that cannot be examined count as no directory instead
  // of throwing.
  if (!IsPlainName(name) || !folder.is_absolute() || !boost::filesystem::is_directory(folder, ec))
    return Finish("Invalid project name or output folder.");

  // Exactly "8" asks for the reduction; any other text, such as "16" or an empty field, keeps the
  // source's depth.
  const bool eightBit = fields[3] == "8";
  if (!boost::filesystem::is_regular_file(reference, ec))
    return Finish("The file at \"" + reference + "\" could not be found.");
  DirectoryDescription series;
  series.InspectByReferenceFile(reference, false);
  const SourceFormat* format = FindSourceFormat(series.GetFileType());
  if (format == nullptr)
    return Finish("The format of the specified files is not yet supported for project creation.");
  // Opened through the format table, as `convert` and the front end open it: a file its
  // reader refuses, opens empty or cannot read whole is refused before anything changes.
  DataProvider reader;
  try {
    reader = OpenInspectedSource(series, false);
  } catch (const SourceRefusal& refusal) {
    return Finish("Creating project failed: " + std::string(refusal.what()));
  }
  // Used for the reply below: a format read as a series counts its whole file list, any other
  // format counts as one file.
  size_t fileCount = format->series ? series.GetFileList().size() : 1;
  // A DICOM folder's volume is the files of the reference's series and orientation alone.
  if (const auto dicom = std::dynamic_pointer_cast<DICOMReader>(reader.GetReader()))
    fileCount = dicom->GetFileNames().size();

  // Only a request that will be built replaces what stands at folder/name.
  const boost::filesystem::path target = folder / name;
  // symlink_status looks at the link itself, so a dangling link also counts as something that
  // stands in the way.
  if (boost::filesystem::symlink_status(target, ec).type() != boost::filesystem::file_not_found &&
      !ec) {
    // Deletes a file, a link or an empty folder. A folder with content is not deleted but sets ec,
    // which leads to closing the open projects.
    boost::filesystem::remove(target, ec);
    // A project still open keeps its folder: close everything and let the creation replace it.
    if (ec && !RunOnFrameThread(CloseProjectsToBase)) return Finish(kFrameThreadBusy);
  }
  PushMessage("Found " + std::to_string(fileCount) + " file(s) from which to create the project.");

  auto self = std::static_pointer_cast<CreateProjectCommand>(shared_from_this());
  // The task owns its fields and reader, because the locals of Execute may be gone before the pool
  // gets to it.
  AddPoolTask([self, fields = std::move(fields), reader, eightBit] {
    self->Build(fields, reader, eightBit);
  });
}

// Runs on a pool thread. Each failure closes the project if it is still open and finishes the
// command; on success ApplyVoxelSize does the finishing.
void CreateProjectCommand::Build(std::vector<std::string> fields, DataProvider reader,
                                 bool eightBit) {
  const boost::filesystem::path folder(fields[1]);
  const std::string name = fields[2];
  ProjectIO::Project project = ProjectIO::CreateProject(folder, name, false);
  // An empty path is how a failed creation shows here.
  if (project.GetPathToOvgFile().empty()) {
    project.Close();
    return Finish("Creating project failed.");
  }
  // Copied now because the library entry and the voxel size need the path after the project has
  // been closed.
  const std::string ovg = project.GetPathToOvgFile().string();
  // The file's own reader, before any change of its values.
  const DataProvider source = reader;
  const std::string dataType = ProjectIO::GetDataTypeAsString(reader.GetReader()->GetDataType());
  // The values the stack holds give the project's first window. In 8 bits each voxel keeps
  // its high byte, which a host reads back; the window is then taken from those bytes, so a
  // 12-bit stack in 16-bit files (high bytes 0 to 15) still opens visible.
  SourceValues values = ScanSourceValues(reader);
  if (eightBit) {
    reader = ConvertTo8Bit(reader);
    // The scanned values are mapped instead of scanning the stack again: 4095 has the high byte
    // 15, so a 12-bit range of 0 to 4095 becomes 0 to 15.
    values = MapToBytes(values, ByteMapping());
    PushMessage("Marked for downsampling to 8-bit.");
  }
  // Declared outside the block because the driver, whose handle ends with the block, has to be
  // gone before the project is written to and closed.
  bool failed = false;
  {
    ConversionDriver driver(false);
    driver.SetInput(reader);
    driver.SetOutput(project);
    driver.StartAsynchronous();
    int last = 0;
    // The conversion goes on even when the engine stops: the driver's last handle waits for it.
    for (float percent = driver.GetPercentage(); percent < 100.0f;
         percent = driver.GetPercentage()) {
      const int whole = int(percent);
      // Reports each whole percent at most once: 12.3 and 12.9 both give 12 and one message.
      // Starting from 0 means that 0% is not announced, and 100 ends the loop without a message of
      // its own.
      if (whole != last) {
        last = whole;
        PushMessage("Creating project: " + std::to_string(whole) + "% complete...");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    failed = driver.HasFailed();
  }
  // The conversion counts as done only when the driver reports no failure and the project itself
  // has reached its final status.
  failed = failed || project.GetStatus() != ProjectIO::PS_CONVERSION_DONE;
  if (!failed) {
    // Written while the project is open, and from the reader that was converted, so that the
    // window fits the stored voxels.
    StoreDisplayDefaults(project, reader, values);
    // The source's own calibration; a voxel size in the request replaces it afterwards.
    StoreSourceCalibration(project, source);
    StoreSampleMapping(project, reader);
  }
  // Comes before the failure test so that both outcomes close the project.
  project.Close();
  if (failed) return Finish("Creating project failed.");
  PushMessage("Finished creating project.");

  VolumeLibrary::LibraryEntry entry;
  entry.type = VolumeLibrary::LibraryEntry::DENSE;
  entry.path = ovg;
  entry.name = name;
  entry.dataType = dataType;
  entry.isSigned = VolumeLibrary::LibraryEntry::UNKNOWN;
  entry.mandatory = false;
  entry.local = true;
  // The library is told only after the project is complete and closed. If this step does not run,
  // the project stays on disk without having been added.
  if (!RunOnFrameThread([&entry](Core& core) {
        if (VolumeLibrary* library = core.GetVolumeLibrary()) library->PutEntry(entry, "", true);
      }))
    return Finish(kFrameThreadBusy);
  PushMessage("Added project \"" + name + "\" to library.");
  // Sends the last replies and finishes the command, so nothing may be queued after it.
  ApplyVoxelSize(fields[4], ovg);
}

// Last stage of a creation. The project has been built and listed by now, so a refusal here
// concerns the voxel size alone and leaves the source's calibration in place.
void CreateProjectCommand::ApplyVoxelSize(const std::string& sizeText,
                                          const std::string& projectPath) {
  if (!sizeText.empty()) {
    const std::vector<std::string> values = IPC::SplitFields(sizeText, ',');
    // "0.5,0.5" is refused; in "0.5,0.5,2,1" the fourth value is ignored.
    if (values.size() < 3)
      return Finish(
          "Voxel size was not applied; not enough comma-separated dimensions were found.");
    glm::vec3 size(0.0f);
    // All three axes are parsed before the project is opened, so a bad third value does not leave
    // the first two applied.
    for (int axis = 0; axis < 3; ++axis) {
      if (!ParseDimension(values[size_t(axis)], size[axis]))
        return Finish("Voxel size was not applied; \"" + values[size_t(axis)] +
                      "\" is not a positive number.");
    }
    // Opened again by its path, since Build has closed its own handle.
    ProjectIO::Project project = ProjectIO::OpenProject(projectPath);
    project.SetVoxelSize(size);
    project.Close();
    // Echoes the text of the request, not the parsed numbers: "0.5 mm" is shown as written while
    // 0.5 is stored.
    PushMessage("Voxel size set to (" + values[0] + ", " + values[1] + ", " + values[2] + ").");
  }
  // The result is ignored: the project is complete either way, and only the tree view would miss
  // its refresh.
  RunOnFrameThread([](Core& core) {
    if (CardManager* cards = core.GetCardManager()) cards->RefreshProjectTreeView();
  });
  // The last reply is already queued, so only the flag is raised.
  SetFinished();
}

// ---- Types 2 and 3 -------------------------------------------------------------------------

void ImportShaderSettingsCommand::Execute(const char* data, size_t size) {
  const std::string path = Text(data, size);
  bool hasProject = false;
  // Asked before the file is touched, so that a missing project is reported ahead of any trouble
  // with the path.
  if (!RunOnFrameThread([&](Core& core) { hasProject = CurrentRenderSchemes(core) != nullptr; }))
    return Finish(kFrameThreadBusy);
  if (!hasProject) return Finish("Cannot import shader settings because no project is open.");
  boost::system::error_code ec;
  if (path.empty() || !boost::filesystem::is_regular_file(path, ec))
    return Finish("Could not open shader settings JSON file at \"" + path + "\".");

  // The file is read whole and checked before anything changes.
  Json::Value document;
  bool readable = false;
  {
    std::string bytes;
    DataLibraries::ReadWholeFile(path, bytes);
    uint32_t length = 0;
    // The file holds a 4-byte length in the machine's byte order, then that many bytes of JSON. A
    // shorter file stays unreadable, and this test also keeps the subtraction below from wrapping.
    if (bytes.size() >= 4) {
      std::memcpy(&length, bytes.data(), 4);
      // In a file of 14 bytes a length of 10 fits and 11 is refused; bytes beyond the stated
      // length are ignored.
      if (length <= bytes.size() - 4) {
        const char* begin = bytes.data() + 4;
        readable = QF::ParseJson(begin, begin + length, document) && document.isObject();
      }
    }
  }
  if (!readable) return Finish("Could not read shader settings from \"" + path + "\".");
  // The project may have been closed while the file was read, so the second step looks it up again
  // and reports whether it still found one.
  bool applied = false;
  if (!RunOnFrameThread([&](Core& core) {
        if (RenderSchemes* schemes = CurrentRenderSchemes(core)) {
          schemes->Deserialize(document);
          applied = true;
        }
      }))
    return Finish(kFrameThreadBusy);
  if (!applied) return Finish("Cannot import shader settings because no project is open.");
  Finish("Loaded shader settings from \"" + path + "\".");
}

void ExportShaderSettingsCommand::Execute(const char* data, size_t size) {
  const std::string path = Text(data, size);
  std::string text;
  bool hasProject = false;
  // Only the serializing needs the frame thread; the file is written afterwards on the calling
  // thread, so a slow disk does not hold up the frame.
  if (!RunOnFrameThread([&](Core& core) {
        if (RenderSchemes* schemes = CurrentRenderSchemes(core)) {
          hasProject = true;
          text = Online::CompactJson(schemes->Serialize());
        }
      }))
    return Finish(kFrameThreadBusy);
  if (!hasProject) return Finish("Cannot export shader settings because no project is open.");
  // Same layout as the import reads: the text {} becomes the length 2 in four bytes, then the two
  // characters, 6 bytes in all.
  std::string bytes(4, '\0');
  const uint32_t length = uint32_t(text.size());
  std::memcpy(bytes.data(), &length, 4);
  bytes += text;
  boost::system::error_code ec;
  // The tests run from left to right, so nothing is written for an empty path or one that names a
  // directory.
  if (path.empty() || boost::filesystem::is_directory(path, ec) ||
      !Platform::ReplaceFileContent(path, bytes, Platform::ReplacementMode(path)))
    return Finish("Could not open file \"" + path + "\" for writing.");
  Finish("Exported shader settings to \"" + path + "\".");
}

// ---- Types 4 and 11 ------------------------------------------------------------------------

void RefreshListsCommand::Execute(const char*, size_t) {
  if (!RunOnFrameThread([](Core& core) {
        if (CardManager* cards = core.GetCardManager()) {
          cards->RefreshProjectTreeView();
          cards->RefreshPresentationTreeView();
        }
        MenuStateMachine* menus = core.GetMenuStateMachine();
        // The event is emitted only while a state of type 1 is current; in any other state just
        // the two tree views are refreshed.
        if (menus && menus->IsCurrentStateOfType(1) && menus->GetEventManager()) {
          QF::BasicEvents::GUIAction action;
          action.action = "mm_refresh_scroll_items";
          menus->GetEventManager()->Emit(action, ~uint64_t(0));
        }
      }))
    return Finish(kFrameThreadBusy);
  Finish("Refreshed project and presentation list.");
}

void CloseProjectsCommand::Execute(const char*, size_t) {
  if (!RunOnFrameThread(CloseProjectsToBase)) return Finish(kFrameThreadBusy);
  Finish("Closed opened projects.");
}

// ---- Types 5 to 10 and 12 ------------------------------------------------------------------

namespace {

// Takes the name without its extension: "intro" is looked up as "intro.ovp".
bool HasPresentation(Core& core, const std::string& name) {
  PresentationLibrary* library = core.GetPresentationLibrary();
  return library && library->HasFile(name + ".ovp");
}

// Stops a playing presentation and its narration.
void StopPresentation(Core& core) {
  if (PresentationManager* presentations = core.GetPresentationManager())
    presentations->StopPlaying(false);
  if (NarrationPlayer* narration = core.GetNarrationPlayer()) narration->StopPlaying();
}

}  // namespace

void PlayPresentationCommand::Execute(const char* data, size_t size) {
  // SplitFields returns at least one field, so index 0 exists even for an empty request.
  const std::string name = IPC::SplitFields(Text(data, size), '\t')[0];
  // A single blank in place of a name means stop without starting anything; it skips the library
  // lookup.
  const bool stopOnly = name == " ";
  bool known = stopOnly;
  std::vector<std::string> replies;
  if (!RunOnFrameThread([&](Core& core) {
        // An unknown name leaves before the stop below, so a mistyped request does not interrupt
        // what is playing.
        if (!stopOnly && !(known = HasPresentation(core, name))) return;
        PresentationManager* presentations = core.GetPresentationManager();
        if (presentations && presentations->GetState() != 0) {
          StopPresentation(core);
          replies.push_back("The current presentation is stopped.");
        }
        if (!stopOnly)
          replies.push_back(presentations && presentations->PlayPresentation(name, 0)
                                ? "Started playing presentation " + name
                                : "Failed to play " + name);
      }))
    return Finish(kFrameThreadBusy);
  if (!known) return Finish("No presentation named " + name + " was found.");
  // Queued only after the step has run, in the order in which things happened: the stop first,
  // then the start.
  for (const std::string& reply : replies) PushMessage(reply);
  SetFinished();
}

void MultiplayerConnectCommand::Execute(const char* data, size_t size) {
  const std::string code = IPC::SplitFields(Text(data, size), '\t')[0];
  // As for presentations, a single blank is the request to leave; no room is looked up then.
  const bool leave = code == " ";
  ServerInfo info;
  if (!leave) {
    // The room directory's answer, on this thread: the frame goes on meanwhile. Without a
    // directory the servers of this machine and network are asked themselves.
    info = LocalRooms::FindRoom(code);
    // The lookup reports a missing room through this name, so it is tested before the other
    // members are used.
    if (info.name == "DNE") return Finish("Could not find a server with access code: " + code);
    // Both refusals come before the step below, so a wrong code or an incompatible server leaves
    // the present connection standing.
    if (info.procHash != StateProcessorRegister::GetProcessorHash())
      return Finish("This version of Orvanta is not compatible with the selected server.");
  }
  if (!RunOnFrameThread([&](Core& core) {
        MultiplayerClient* client = core.GetMultiplayerClient();
        if (!client) return;
        // A client in use is disconnected and then deinitialised before Init and Connect start it
        // again, so changing rooms takes the same path as a first connection.
        if (client->GetState() != MultiplayerClient::State::NotInitialised) {
          client->Disconnect();
          client->Deinit();
        }
        if (!leave) {
          client->Init();
          client->Connect(info, "");
        }
      }))
    return Finish(kFrameThreadBusy);
  // Sent once the step has run; the outcome of the connection is not awaited.
  Finish(leave ? "Disconnecting from multiplayer server." : "Connecting to the selected server.");
}

void ConfettiCommand::Execute(const char* data, size_t size) {
  const std::string count = IPC::SplitFields(Text(data, size), '\t')[0];
  // At most nine digits: every such count fits an int.
  const bool digits = !count.empty() && count.size() <= 9 &&
                      count.find_first_not_of("0123456789") == std::string::npos;
  // "-3", "2.5" and "12a" are refused, since anything but a digit fails; this also ensures that
  // stoi below cannot throw.
  if (!digits) return Finish("Invalid argument for shooting confetti.");
  // "0" gives 1 burst, "7" gives 7 and "999" gives 50.
  const int bursts = std::clamp(std::stoi(count), 1, 50);
  if (!RunOnFrameThread([bursts](Core& core) {
        if (ConfettiManager* confetti = core.GetConfettiManager())
          for (int i = 0; i < bursts; ++i) confetti->StartConfetti();
      }))
    return Finish(kFrameThreadBusy);
  Finish("Shooting confetti.");
}

void DisplayMessageCommand::Execute(const char* data, size_t size) {
  std::string text = Text(data, size);
  // More than a screenful is cut, at a character boundary, so that wrapping and drawing it
  // never hold the frame.
  if (text.size() > kMaxMessageBytes) {
    // In UTF-8 the bytes after a character's first have the form 10xxxxxx. While the cut would
    // fall on such a byte it moves back, so a character that does not fit is dropped whole.
    size_t end = kMaxMessageBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    // Appends an ellipsis, which takes three bytes, so the text may end up to three bytes above
    // the limit.
    text += "\xE2\x80\xA6";
  }
  // The wrapping uses the shared text engine and its fonts, so it is done in the step together
  // with the display.
  if (!RunOnFrameThread([&text](Core& core) {
        TextEngine& engine = TextEngine::GetInstance();
        const std::string wrapped =
            engine.GetWordWrappedString(text, 500, engine.GetFontStyleIndex("Large"));
        if (HUD* hud = core.GetHUD()) hud->ShowMessage(wrapped, 15000);
      }))
    return Finish(kFrameThreadBusy);
  Finish("Message displayed.");
}

void AuthenticateCommand::Execute(const char* data, size_t size) {
  // The first two words go to the login; further words are ignored.
  const std::vector<std::string> words = IPC::SplitFields(Text(data, size), ' ');
  // The words are credentials: they are passed on, never logged or echoed.
  if (words.size() < 2) return Finish("Authentication has failed.");
  bool succeeded = false;
  if (!RunOnFrameThread([&](Core& core) {
        UserAuthenticator* authenticator = core.GetUserAuthenticator();
        succeeded = authenticator &&
                    authenticator->LogInWithToken(words[0], words[1]) == UserAuthenticator::OK;
      }))
    return Finish(kFrameThreadBusy);
  // Too few words, no authenticator and a refused login all give the same failure reply.
  Finish(succeeded ? "Authentication has succeeded." : "Authentication has failed.");
}

void ShutDownCommand::Execute(const char*, size_t) {
  // The reply is queued before the host is asked to close: the listener sends what is queued
  // before it stops.
  if (!RunOnFrameThread([self = shared_from_this()](Core& core) {
        // Finish raises the finished flag before the close is requested, so the command is already
        // complete if the host begins to stop at once.
        static_cast<ShutDownCommand&>(*self).Finish("Orvanta is shutting down.");
        core.CloseOrvantaFromLayoutManager();
      }))
    Finish(kFrameThreadBusy);
}

// Runs through to the end inside Execute, which therefore blocks for the whole recording; its
// single reply comes when the video is done or has failed.
void RecordPresentationCommand::Execute(const char* data, size_t size) {
  const std::string name = Text(data, size);
  bool known = false;
  bool started = false;
  if (!RunOnFrameThread([&](Core& core) {
        // Checked first, so an unknown name neither stops the current presentation nor closes the
        // open projects.
        if (!(known = HasPresentation(core, name))) return;
        CaptureManager* capture = core.GetCaptureManager();
        if (capture && capture->GetCaptureReceiver()) capture->GetCaptureReceiver()->SetEndTime(0);
        // The running presentation is stopped before its projects are closed, and the new one
        // starts from the empty menu base.
        StopPresentation(core);
        CloseProjectsToBase(core);
        PresentationManager* presentations = core.GetPresentationManager();
        started = presentations && presentations->PlayPresentation(name, 0);
        // Recording is asked for only when playback has started, and started then decides between
        // the failure reply and the wait below.
        if (started) presentations->RecordVideo(name);
      }))
    return Finish(kFrameThreadBusy);
  if (!known) return Finish("No presentation named " + name + " was found.");
  if (!started) return Finish("Failed to record " + name + ".");

  // The capture's receiver comes when the recording starts and goes when the video is written.
  auto recording = [this] {
    bool present = false;
    // Throws instead of returning false, because the second loop below would take false to mean
    // that the video has been written.
    if (!RunOnFrameThread([&present](Core& core) {
          present = core.GetCaptureManager() && core.GetCaptureManager()->GetCaptureReceiver();
        }))
      throw std::runtime_error("the engine stopped answering");
    return present;
  };
  // Bounds only the wait for the recording to begin. The recording itself has no time limit, as
  // its length depends on the presentation.
  const auto until = std::chrono::steady_clock::now() + kStartBound;
  while (!recording()) {
    if (std::chrono::steady_clock::now() >= until ||
        !SleepUnlessStopping(std::chrono::milliseconds(10)))
      return Finish("Failed to record " + name + ".");
  }
  // Ends when the receiver is gone. A stopping listener ends it early with the failure reply, and
  // an unanswered step leaves it by an exception.
  while (recording()) {
    if (!SleepUnlessStopping(std::chrono::milliseconds(100)))
      return Finish("Failed to record " + name + ".");
  }
  Finish("Finished recording presentation: " + name + ".");
}
