/*
 * Takes photos through a set of flags that the button handlers set and Update reads once a frame.
 * A trigger press starts aiming, its release arms a capture, and the following Update calls
 * register a receiver with the capture manager, fetch the raster and run the flash with the save
 * question. SavePhoto and CancelPhoto end the cycle by setting m_idle, while ShowOnTV leaves the
 * question open. s_photoInProgress is static, so a photo waiting on one hand blocks a press on the
 * other. Initialize has to run first, since it builds the callbacks and the inverse projection.
 */
#include "toolchain/components/cameratool/cameratoollogic.h"

#include <thread>

#include <glm/gtc/matrix_transform.hpp>

#include "aws/s3handler.h"
#include "capture/capturemanager.h"
#include "capture/saveimage.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/roimanager/roimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "online/userauthenticator/userauthenticator.h"
#include "platform/gl/glloader.h"
#include "presentations/cardmanager.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "roommanager/roommanager.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/confirmationprompt.h"

// Set in Update's last branch and cleared by SavePhoto and CancelPhoto. A cycle that ends another
// way has to clear it through SetPhotoInProgress, or the triggers of both hands stay refused.
bool CameraToolLogic::s_photoInProgress = false;

namespace {
constexpr glm::ivec2 kCameraPhotoSize(2560, 1440);
}

CameraToolLogic::CameraToolLogic(Tool* tool) : ToolComponent(tool) {}

CameraToolLogic::~CameraToolLogic() = default;

glm::mat4 CameraToolLogic::ViewfinderProjection() {
  return glm::perspective(glm::radians(60.0f), 1.6f, 0.07f, 100.0f);
}

void CameraToolLogic::Initialize() {
  m_shutter = m_aiming = m_armCapture = m_busy = false;
  // Keeps Update's last branch, the flash and the question, closed until a release.
  m_idle = true;
  m_flashTime = 0.0f;
  m_flashIcon = LoadToolIcon("cameraFlash.pvr", false);
  // Bit 0 of the index picks x, bit 1 y and bit 2 z, so 0 to 3 are the near face and 4 to 7 the
  // far one: 5 is binary 101, the corner (1, -1, 1). The index lists in DrawViewfinder depend on
  // this order.
  m_frustumCorners = {glm::vec3(-1, -1, -1), glm::vec3(1, -1, -1), glm::vec3(-1, 1, -1),
                      glm::vec3(1, 1, -1),   glm::vec3(-1, -1, 1), glm::vec3(1, -1, 1),
                      glm::vec3(-1, 1, 1),   glm::vec3(1, 1, 1)};
  m_inverseProjection = glm::inverse(ViewfinderProjection());
  m_tvIcon = LoadToolIcon("tvIcon.pvr", true);
  m_onSave = [this] { SavePhoto(); };
  m_onCancel = [this] { CancelPhoto(); };
  m_onShowOnTV = [this] { ShowOnTV(); };
}

bool CameraToolLogic::OnButtonPress(ControllerPtr, ControllerPtr, Button button) {
  if (button != QF::VR::IController::Trigger) return false;
  Core* core = m_tool->GetCore();
  ConfirmationPrompt* prompt = core->GetConfirmationPrompt();
  if (prompt && prompt->IsShown()) return false;
  HUD* hud = core->GetHUD();
  // The press counts as handled here although no aiming starts; its release is then turned away in
  // OnButtonUnpress by the same flag.
  if (s_photoInProgress) {
    if (hud) hud->ShowMessage("Picture already taken with other camera hand", 2000);
    return true;
  }
  m_aiming = true;
  m_shutter = false;
  // A busy flag left from the last photo would keep the capture from being armed after the
  // release.
  m_busy = false;
  if (hud && ConfigManager::GetBoolVariable("useHighDataQuality"))
    hud->ShowMessage_Scaled("<b>High-Res Capture:</b>\nThis may take a while!", 1500, 0.00025f);
  return true;
}

void CameraToolLogic::ShowRoiBoxes(bool shown) {
  Core* core = m_tool->GetCore();
  for (BaseProject* project : {static_cast<BaseProject*>(core->GetCurrentProject()),
                               static_cast<BaseProject*>(core->GetAttachedProject())})
    if (ROIManager* roi = project ? project->GetROIManager() : nullptr)
      roi->SetDrawBoundingBox(shown);
}

// Both the button event and the poll in Update end here. It only sets flags; the capture itself
// starts in the next Update branch that they open. The ROI boxes go off now so that they are
// hidden before the receiver is registered.
void CameraToolLogic::Release(const ControllerPtr& controller) {
  if (controller) controller->TriggerHapticPulse(2.0f, 0);
  m_shutter = true;
  m_aiming = false;
  m_armCapture = true;
  m_idle = false;
  ShowRoiBoxes(false);
}

bool CameraToolLogic::OnButtonUnpress(ControllerPtr controller, ControllerPtr, Button button) {
  ConfirmationPrompt* prompt = m_tool->GetCore()->GetConfirmationPrompt();
  const bool shown = prompt && prompt->IsShown();
  if (button == QF::VR::IController::Trigger) {
    if (shown || s_photoInProgress) return false;
    Release(controller);
    return true;
  }
  if (button == QF::VR::IController::Grip && shown) {
    prompt->SetShown(false);
    return true;
  }
  return false;
}

// The raster is not kept here: clearing m_busy reopens the Update branch that reads the capture
// manager's last raster.
void CameraToolLogic::OnPhotoCaptured(const Raster&) {
  m_busy = false;
}

void CameraToolLogic::MakePhotoTexture() {
  // Dropped before the checks, so without GL or a valid photo the prompt gets a null icon and not
  // the previous picture.
  m_photoTexture.reset();
  if (!QF::GL::IsLoaded() || !m_photo.Valid()) return;
  m_photoTexture = QF::Texture::Create();
  m_photoTexture->Bind(0);
  const glm::ivec3 size = m_photo.GetSize();
  // Captured frames are RGB rows on 4-byte boundaries (GL's default unpacking).
  const GLenum format = m_photo.GetDataType() == Raster::RGBA8 ? GL_RGBA : GL_RGB;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8, size.x, size.y, 0, format, GL_UNSIGNED_BYTE,
               m_photo.GetScanLinePtr(0, 0));
  // Only level 0 is uploaded, and GL's default minifying filter would need mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  m_photoTexture->Unbind();
  m_photoTexture->SetSize(size.x, size.y);
}

void CameraToolLogic::Update(float seconds) {
  Core* core = m_tool->GetCore();
  const ControllerPtr& controller = m_tool->GetController();
  VRSelector* selector = core->GetVRSelector();
  if (selector && selector->ShouldUseVirtualDisplay() && controller && m_aiming) {
    const std::vector<int32_t>& states = controller->GetButtonStates();
    // A state below 2 has the pressed bit clear, so 0 and 1 (touched at most) both count as a
    // release. The size check covers controllers that report fewer buttons.
    if (states.size() > size_t(QF::VR::IController::Trigger) &&
        states[size_t(QF::VR::IController::Trigger)] < 2)
      // The polled release does all the trigger's release does, so the photo is offered.
      Release(controller);
  }
  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  CaptureManager* capture = core->GetCaptureManager();
  ConfirmationPrompt* prompt = core->GetConfirmationPrompt();
  // The branches form a sequence, one step per frame: aim, register the receiver, fetch the
  // raster, then flash and ask. Their order matters, because m_shutter stays set after the release
  // and the earlier conditions hold the later steps back.
  if (m_aiming) {
    m_flashTime = 0.0f;
    DrawViewfinder(world->GetHeadWorldPosition(), world->GetRotatedViewMatrix());
  } else if (m_armCapture && !m_busy) {
    // The card is made before the picture exists; SavePhoto fills it with the photo later.
    if (core->GetProject())
      if (CardManager* cards = core->GetCardManager()) m_card = cards->CreateCard();
    if (capture)
      capture->SetReciever(std::make_shared<CallbackCaptureReciever>(
          kCameraPhotoSize, [self = std::weak_ptr<CameraToolLogic*>(m_self)](const Raster& frame) {
            if (const auto logic = self.lock()) (*logic)->OnPhotoCaptured(frame);
          }));
    m_armCapture = false;
  } else if (m_shutter && !m_armCapture && !m_busy) {
    // Closes this branch until OnPhotoCaptured clears the flag. If the frame arrives after this
    // pass, the branch runs a second time and replaces the photo and its texture with the new
    // frame; if it arrived earlier, one pass is enough.
    m_busy = true;
    m_photo = capture ? capture->GetLastRaster() : Raster();
    MakePhotoTexture();
    ShowRoiBoxes(true);
  } else if (m_shutter && !m_idle) {
    s_photoInProgress = true;
    const bool skip = ConfigManager::GetBoolVariable("cameraToolSkipConfirmation");
    if (!skip && prompt) {
      // Filled again on each frame of this branch, so a texture made by a later pass of the fetch
      // step still reaches the prompt.
      ShowSavePrompt();
      prompt->Show();
    }
    m_flashTime += seconds;
    const glm::vec3 head = world->GetHeadWorldPosition();
    const glm::mat4 view = world->GetRotatedViewMatrix();
    const glm::vec3 x(view[0]), y(view[1]), z(view[2]);
    const glm::vec3 c = head - 0.525f * z;
    // Half extents of a 16:9 rectangle with a unit half diagonal: a / b is about 1.778, as in 2560
    // / 1440. Scaled by 0.25, the flash is about 0.436 wide and 0.245 high, centred 0.525 in front
    // of the head.
    const float a = 0.8715758f, b = 0.49026078f;
    // The limit scales with the frame length, so the flash is counted in frames: at a steady 10 ms
    // the times 10 to 40 ms draw it and it ends at about 50 ms.
    if (m_flashTime < 5.0f * seconds) {
      if (GeometryRenderer* renderer = core->GetGeometryRenderer()) {
        for (const glm::vec3& corner : {c + 0.25f * (-a * x - b * y), c + 0.25f * (a * x - b * y),
                                        c + 0.25f * (-a * x + b * y)})
          renderer->AddVertex(corner, 0.001f, 255, 255, 255, 255);
        renderer->SetBillboardTexture(m_flashIcon, glm::ivec4(16, 16, 8, 8));
        renderer->EndAlphaBillboards();
      }
    } else if (skip) {
      // Saving sets m_idle, which closes this branch, so the photo is saved once.
      m_onSave();
      if (prompt) prompt->SetShown(false);
    }
  }
}

void CameraToolLogic::DrawViewfinder(const glm::vec3& head, const glm::mat4& view) {
  GeometryRenderer* renderer = m_tool->GetCore()->GetGeometryRenderer();
  if (!renderer) return;
  const glm::ivec4 colour(GUILoader::GetInstance().GetColorVariable("AccentSolid") * 255.0f);
  // The columns of the view matrix serve as the head's axes in the world, so this product takes
  // camera space to world space without an inverse.
  const glm::mat4 m = glm::translate(glm::mat4(1.0f), head) * view;
  std::array<glm::vec3, 8> w;
  for (size_t i = 0; i < 8; ++i) {
    // Undoes the projection; the division by w is needed because the inverse gives homogeneous
    // points. Corner (1, 1, -1) becomes about (0.065, 0.040, -0.07) in camera space, on the near
    // plane.
    const glm::vec4 e = m_inverseProjection * glm::vec4(m_frustumCorners[i], 1.0f);
    w[i] = glm::vec3(m * glm::vec4(glm::vec3(e) / e.w, 1.0f));
  }
  const auto vertex = [&](size_t i) {
    renderer->AddVertex(w[i], 0.001f, colour.r, colour.g, colour.b, colour.a);
  };
  // Walks round the near face; 0, 1, 2, 3 would cross it diagonally. The four lines below join it
  // to the far face, whose own outline is not drawn.
  for (size_t i : {0, 1, 3, 2, 0}) vertex(i);
  renderer->EndLines();
  for (auto [from, to] : {std::pair{0, 4}, std::pair{1, 5}, std::pair{3, 7}, std::pair{2, 6}}) {
    vertex(size_t(from));
    vertex(size_t(to));
    renderer->EndLines();
  }
}

void CameraToolLogic::ShowSavePrompt() {
  ConfirmationPrompt* prompt = m_tool->GetCore()->GetConfirmationPrompt();
  if (!prompt) return;
  prompt->SetOption2Callback(m_onShowOnTV);
  prompt->SetOption1Callback(m_onCancel);
  prompt->SetOption3Callback(m_onSave);
  prompt->SetOptionIcon(m_tvIcon);
  prompt->SetText("", "Save the photo?");
  prompt->SetOption2Label("Show on TV");
  prompt->SetOption3Label("Save");
  prompt->SetOption1Label("Cancel");
  prompt->SetIcon(m_photoTexture);
}

void CameraToolLogic::SavePhoto() {
  // The flags are reset before the photo is written, so the cycle is over whichever way it is
  // stored.
  m_busy = false;
  s_photoInProgress = false;
  m_idle = true;
  Core* core = m_tool->GetCore();
  std::string relative;
  CardManager* cards = core->GetCardManager();
  if (core->GetCurrentProject() && cards) {
    relative = cards->SaveCard(m_card, m_photo);
  } else {
    relative = QF::FileSystem::GenDateTimeSecStr() + ".png";
    WritePngFile(m_photo, relative, QF::Location::UserPictures);
  }
  m_lastSaved = relative;
  if (MenuStateMachine* menus = core->GetMenuStateMachine())
    menus->ShowNotification(
        "Saved to " + QF::FileSystem::GetAbsolutePath("", QF::Location::UserPictures).string(),
        1.5f);
  // Everything the worker needs is copied here, so it does not read Core from its own thread. The
  // S3 handler goes along as a bare pointer and must outlive the task.
  UploadRequest request;
  request.relative = relative;
  request.local = QF::FileSystem::GetAbsolutePath(relative, QF::Location::UserPictures).string();
  UserAuthenticator* user = core->GetUserAuthenticator();
  request.loggedIn = user && user->IsLoggedIn();
  request.adminId = user ? user->GetAdminID() : std::string();
  VRSelector* selector = core->GetVRSelector();
  request.autoBind = selector && selector->GetAutoBindSteamVR();
  S3Handler* s3 = core->GetS3Handler();
  request.userFolder = s3 ? s3->GetUserFolder() : std::string();
  TaskManager::GetInstance()->AddTask(
      new TaskManager::Task([request, s3] { UploadPhoto(request, s3); }));
}

bool CameraToolLogic::UploadPhoto(const UploadRequest& request, S3Handler* s3,
                                  std::chrono::milliseconds wait) {
  // Refused before the wait, so an upload that cannot happen does not hold a worker for up to a
  // minute.
  if (!request.loggedIn || !request.autoBind || !s3) return false;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // An empty file counts as not yet written. The file is tested before the deadline, so even a
  // zero wait accepts one that is already there.
  while (!QF::FileSystem::IsNonEmptyFile(request.relative, QF::Location::UserPictures)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      PrintFunc(2, "Photo upload skipped: %s was not written", request.relative.c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // With admin "a1" and folder "u7", "Heart/x.png" is queued as "a1/u7/Heart_x.png"; without an
  // admin it is "u7/Heart_x.png".
  std::string name = request.relative;
  if (const size_t slash = name.find('/'); slash != std::string::npos) name[slash] = '_';
  const std::string admin = request.adminId.empty() ? std::string() : request.adminId + "/";
  s3->AddUploadTask(request.local, admin + request.userFolder + "/" + name);
  return true;
}

// Leaves m_idle and the shared flag alone, so the photo still waits and can be saved or cancelled
// afterwards.
void CameraToolLogic::ShowOnTV() {
  Core* core = m_tool->GetCore();
  if (RoomManager* room = core->GetRoom()) room->DisplayRaster(m_photo, false);
  QF::FileHandle file = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  const std::vector<uint8_t> png = Raster2PNG(m_photo);
  if (!png.empty()) file.Write(png.data(), png.size());
  if (MultiplayerClient* client = core->GetMultiplayerClient())
    client->UpdateSupplementalImage("TVImage.png", file);
}

// The raster and its texture stay in memory until a later pass replaces them; just the flags end
// the cycle.
void CameraToolLogic::CancelPhoto() {
  s_photoInProgress = false;
  m_idle = true;
  m_busy = false;
}
