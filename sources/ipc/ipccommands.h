// The IPC commands: projects and their settings (types 0-4 and 11) and sessions, displays and
// the application (types 5-10 and 12).
//
// Each reads its request's text (tab-separated fields where it has several), queues its
// replies and finishes; every refusal is a reply. Engine state (the project library, the card
// manager, the current project's render schemes, the menus) is touched only on the frame
// thread, through `RunOnFrameThread`; file work and conversions run on the listening thread
// or a pool worker.
//   0 OpenProjectCommand           "name[\tsecond]": opens one or two library projects
//   1 CreateProjectCommand         "reference\tfolder\tname\t8\tx,y,z": a project from a TIFF
//                                  series, listed in the library
//   2 ImportShaderSettingsCommand  "path": render schemes from a shader-settings file
//   3 ExportShaderSettingsCommand  "path": the current render schemes into one
//   4 RefreshListsCommand          refreshes the host's project and presentation lists
//   5 PlayPresentationCommand      "name" plays a presentation of the library; " " only stops
//   6 MultiplayerConnectCommand    "code" joins the private room of that access code; " " leaves
//   7 ConfettiCommand              "n": n bursts (1 to 50)
//   8 DisplayMessageCommand        "text" on the heads-up display for 15 s
//   9 AuthenticateCommand          "token identifier": logs the user in
//  10 ShutDownCommand              asks the host to close the application
//  11 CloseProjectsCommand         closes the open projects
//  12 RecordPresentationCommand    "name": plays the presentation into a video, replying once
//                                  the video is written
// A shader-settings file is one length-prefixed string (int32 byte count, little-endian) of
// the render schemes as compact JSON.
// Thread safety: see IPCCommand.
#pragma once

#include <string>

#include "foundation/voxels/readers/ireader.h"
#include "ipc/ipccommand.h"

class OpenProjectCommand : public IPCCommand {
 public:
  using IPCCommand::IPCCommand;
  void Execute(const char* data, size_t size) override;
  // How long the command waits for the project to open.
  static constexpr std::chrono::seconds kOpenBound{120};
};

class CreateProjectCommand : public IPCCommand {
 public:
  using IPCCommand::IPCCommand;
  void Execute(const char* data, size_t size) override;

 private:
  // The conversion and listing, on a pool worker.
  void Build(std::vector<std::string> fields, DataProvider reader, bool eightBit);
  // The voxel size and the host's project list, after the build.
  void ApplyVoxelSize(const std::string& sizeText, const std::string& projectPath);
};

class ImportShaderSettingsCommand : public IPCCommand {
 public:
  using IPCCommand::IPCCommand;
  void Execute(const char* data, size_t size) override;
};

class ExportShaderSettingsCommand : public IPCCommand {
 public:
  using IPCCommand::IPCCommand;
  void Execute(const char* data, size_t size) override;
};

class RefreshListsCommand : public IPCCommand {
 public:
  using IPCCommand::IPCCommand;
  void Execute(const char* data, size_t size) override;
};

class CloseProjectsCommand : public IPCCommand {
 public:
  using IPCCommand::IPCCommand;
  void Execute(const char* data, size_t size) override;
};

class PlayPresentationCommand : public IPCCommand {
 public:
  using IPCCommand::IPCCommand;
  void Execute(const char* data, size_t size) override;
};

class MultiplayerConnectCommand : public IPCCommand {
 public:
  using IPCCommand::IPCCommand;
  void Execute(const char* data, size_t size) override;
};

class ConfettiCommand : public IPCCommand {
 public:
  using IPCCommand::IPCCommand;
  void Execute(const char* data, size_t size) override;
};

class DisplayMessageCommand : public IPCCommand {
 public:
  // A longer text is shown cut to this many bytes and an ellipsis.
  static constexpr size_t kMaxMessageBytes = 4096;
  using IPCCommand::IPCCommand;
  void Execute(const char* data, size_t size) override;
};

class AuthenticateCommand : public IPCCommand {
 public:
  using IPCCommand::IPCCommand;
  void Execute(const char* data, size_t size) override;
};

class ShutDownCommand : public IPCCommand {
 public:
  using IPCCommand::IPCCommand;
  void Execute(const char* data, size_t size) override;
};

class RecordPresentationCommand : public IPCCommand {
 public:
  using IPCCommand::IPCCommand;
  void Execute(const char* data, size_t size) override;
  // How long the recording may take to start.
  static constexpr std::chrono::seconds kStartBound{60};
};
