// Pictures the application renders without showing them: stills, stereo panoramas, screen
// grabs and the room's cube map.
#include "ovapplication.h"

#include "platform/gl/glloader.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/constants.hpp>

#include "capture/dronecamera.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/voxels/octreedriver.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "narration/narrationplayer.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"

namespace {

constexpr int kCubeFaceSize = 512;
// The eyes of a panorama stand this far either side of the viewer.
constexpr float kEyeOffset = 0.016f;
// Length of the small horizontal part added to the straight up and down views of a panorama, so
// that they still carry a heading.
constexpr double kTiltLength = 1e-5;

// Switches a project's foveated rendering off for a scope and on again at its end (also
// when the scope is left by an exception); `Restore` ends it early.
class FoveationOff {
 public:
  // Only a project whose foveation is on at this moment is remembered. One that had it off, or a
  // null project, leaves the guard empty and is never switched on by it.
  explicit FoveationOff(VoxelProject* project)
      : m_project(project && project->GetIsFoveatedEnabled() ? project : nullptr) {
    if (m_project) m_project->SetFoveated(false);
  }
  ~FoveationOff() { Restore(); }
  FoveationOff(const FoveationOff&) = delete;
  FoveationOff& operator=(const FoveationOff&) = delete;
  // Clearing the pointer makes a second call do nothing, so the destructor is harmless after an
  // early restore.
  void Restore() {
    if (m_project) m_project->SetFoveated(true);
    m_project = nullptr;
  }

 private:
  VoxelProject* m_project;
};

// Head clipping of both octrees off for a scope; each gets its own value back.
class HeadClippingOff {
 public:
  // When `active` is false nothing is saved, and the destructor then changes nothing. Null
  // projects are skipped.
  HeadClippingOff(VoxelProject* a, VoxelProject* b, bool active) {
    if (!active) return;
    for (VoxelProject* p : {a, b}) {
      if (!p) continue;
      m_saved.push_back({p->GetOctree(), p->GetOctree()->GetUseHeadClipping()});
      p->GetOctree()->SetUseHeadClipping(false);
    }
  }
  ~HeadClippingOff() {
    for (const auto& [octree, use] : m_saved) octree->SetUseHeadClipping(use);
  }
  HeadClippingOff(const HeadClippingOff&) = delete;
  HeadClippingOff& operator=(const HeadClippingOff&) = delete;

 private:
  // Plain pointers that the guard does not own: the octrees must outlive the scope.
  std::vector<std::pair<OctreeDriver*, bool>> m_saved;
};

// Returns 0, the GL name for no texture, when the target has no depth texture.
int DepthTextureOf(const QF::FBO& target) {
  const std::shared_ptr<QF::Texture>& depth = target.GetDepthTexture();
  return depth ? int(depth->GetID()) : 0;
}

// Writes an uncompressed true-colour TGA of `rgb` (bottom row first, as read back).
bool WriteTga(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
  // 18 bytes of header, then the pixels. The bytes left at zero mean no image ID, no colour map
  // and an origin at the bottom left, which suits rows stored bottom first.
  std::vector<uint8_t> file(18 + rgb.size(), 0);
  file[2] = 2;
  // Sizes are stored low byte first in two bytes: 512 becomes 0 and 2. A side may therefore be at
  // most 65535.
  file[12] = uint8_t(width & 0xFF);
  file[13] = uint8_t(width >> 8);
  file[14] = uint8_t(height & 0xFF);
  file[15] = uint8_t(height >> 8);
  file[16] = 24;
  // TGA stores blue, green, red, so the first and third bytes of each pixel swap places. The rows
  // must come without padding.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    file[18 + i] = rgb[i + 2];
    file[18 + i + 1] = rgb[i + 1];
    file[18 + i + 2] = rgb[i];
  }
  Platform::ReplacementFile out(path, ".part", Platform::ReplacementMode(path));
  // The chain stops at the first failure, so `Commit` is reached only after the whole file has
  // been written.
  return out.Valid() && out.WriteAll(file.data(), file.size()) && out.Commit();
}

}  // namespace

// Reads the texture bound to GL_TEXTURE_2D on the active unit, not the framebuffer, so the caller
// binds the picture first. A size below 1 gives a default `Raster`; without GL, or when the
// texture has another size, the result is a picture made by `ConstructEmpty` in the size asked
// for.
Raster ovApplication::GrabScreen(glm::ivec2 size, bool withAlpha) {
  const Raster::DataType type = withAlpha ? Raster::RGBA8 : Raster::RGB8;
  if (size.x < 1 || size.y < 1) return Raster();
  if (!QF::GL::IsLoaded()) return Raster::ConstructEmpty(type, glm::ivec3(size, 1));
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  // The whole level is read: a texture of another size would not fit the picture.
  if (width != size.x || height != size.y) {
    PrintFunc(2, "GrabScreen: the bound texture is %dx%d, not %dx%d", int(width), int(height),
              size.x, size.y);
    return Raster::ConstructEmpty(type, glm::ivec3(size, 1));
  }
  Raster picture = Raster::ConstructForOverwrite(type, glm::ivec3(size, 1));
  GLint alignment = 4;
  // The pack alignment is global GL state, so the old value is kept and put back after the read.
  // With rows on multiples of 4, an RGB row 5 pixels wide takes 16 bytes, not 15.
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // Raster rows start on multiples of 4 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, withAlpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                picture.GetScanLinePtr(0, 0));
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  return picture;
}

// Works because `OffScreenDraw` leaves the finished picture bound as the 2D texture that
// `GrabScreen` reads. If nothing could be drawn, a default `Raster` comes back.
Raster ovApplication::OffScreenRender(glm::ivec2 size, bool withAlpha, float fieldOfView) {
  if (!OffScreenDraw(size, fieldOfView)) return Raster();
  return GrabScreen(size, withAlpha);
}

// Binds the last picture again on unit 0, for use after other code has bound a different texture
// there.
void ovApplication::BindOffScreenPicture() {
  if (QF::GL::IsLoaded()) m_offscreen.BindColorTexture(0);
}

// Draws into `m_offscreen` and leaves its colour texture bound on unit 0. The guards below put
// foveation and head clipping back on every way out. The camera's perspective and the viewport
// size keep the picture's values, so the next draw at another size must set its own.
bool ovApplication::OffScreenDraw(glm::ivec2 size, float fieldOfView) {
  if (!m_core || !QF::GL::IsLoaded() || size.x < 1 || size.y < 1) return false;
  VoxelProject* project = MainProject(m_core);
  VoxelProject* attached = m_core->GetAttachedProject();
  FoveationOff currentFoveation(project);
  FoveationOff attachedFoveation(attached);
  const bool drone = m_core->GetDroneCamera()->GetIsDroneEnabled();
  // Head clipping is switched off only for the drone's view, and only when there is a main
  // project.
  HeadClippingOff clipping(project, attached, drone && project);
  const bool msaa = ConfigManager::GetBoolVariable("useMSAA");
  m_core->GetHUD()->UpdateScaleBar();

  m_offscreen.Resize(size.x, size.y);
  m_offscreen.Bind();
  // The drone's view is drawn without multisampling even when the setting is on.
  const bool multisampled = !drone && msaa;
  if (multisampled) {
    m_offscreen.Unbind();
    m_offscreenMultisample.ResizeMultisample(size.x, size.y);
    m_offscreenMultisample.Bind();
  }
  QF::Camera* camera = m_core->GetCamera();
  camera->SetPerspective(fieldOfView, float(size.x) / float(size.y));
  // Follows the height of the picture, not of the window, so a picture twice as high gets twice
  // the pixels per radian.
  camera->SetPixelsPerRadian(float(size.y) * kPixelsPerRadianPerPixel);
  SetVRViewportSize(QF::ScreenBufferSizes{size.x, size.y, size.x, size.y});
  const bool captureView = m_core->GetKeyFrameManager()->GetIsCapturing() || drone;

  if (drone) {
    NonGUIDraw(DepthTextureOf(m_offscreen), false, true, captureView, fieldOfView);
    // The drone's picture is shown on the monitor too.
    const bool sRGB = glIsEnabled(GL_FRAMEBUFFER_SRGB) == GL_TRUE;
    glDisable(GL_FRAMEBUFFER_SRGB);
    m_offscreen.BindRead();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const int w = m_screenViewport.m_framebufferWidth, h = m_screenViewport.m_framebufferHeight;
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Binding GL_FRAMEBUFFER resets both the read and the draw target that were set for the copy.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (sRGB) glEnable(GL_FRAMEBUFFER_SRGB);
  } else if (multisampled) {
    NonGUIDraw(DepthTextureOf(m_offscreenMultisample), true, true, captureView, fieldOfView);
    // Resolved over the picture's own size: the window's size has nothing to do with it.
    m_offscreenMultisample.BindRead();
    // A multisampled texture cannot be read back with `glGetTexImage`, so its samples are resolved
    // into the plain target. GL requires both rectangles of such a blit to have the same size.
    m_offscreen.BindDraw();
    glBlitFramebuffer(0, 0, size.x, size.y, 0, 0, size.x, size.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  } else {
    NonGUIDraw(DepthTextureOf(m_offscreen), false, true, captureView, fieldOfView);
  }
  m_offscreen.Unbind();
  m_offscreen.BindColorTexture(0);
  return true;
}

// Turns output pixel (j, k) into a cube face and a position (u, v) on it. The column gives the
// longitude `lambda`, 0 being straight ahead, and the row gives the latitude `phi`, from straight
// down at row 0 towards straight up. With a width of 2048 and the full circle, column 1536 gives
// lambda = pi / 2, which is face 3, to the right.
ovApplication::StereoSample ovApplication::StereoLookup(int j, int k, int width, int height,
                                                        int faceSize, bool phone) {
  const double pi = glm::pi<double>();
  const double span = phone ? pi : 2.0 * pi;
  const double lambda = (2.0 * j / width - 1.0) * (span / (2.0 * pi)) * pi;
  const double phi = (2.0 * k / height - 1.0) * pi / 2.0;
  const double x = std::cos(phi) * std::cos(lambda), y = std::sin(phi),
               z = std::sin(lambda) * std::cos(phi);
  // Every border moves down by this much, each range closed at its upper end.
  const double epsilon = (pi / 40.0) / faceSize;
  // The shift keeps u inside the face. At the upper end of a range u comes to about faceSize -
  // 0.08, so truncation gives the last column, not one past it. At the lower end it is about
  // -0.08, which truncates to 0.
  StereoSample s;
  double turned = 0.0;
  if (lambda > -3 * pi / 4 - epsilon && lambda <= -pi / 4 - epsilon) {
    s.face = 1;
    turned = lambda + pi / 2;
  } else if (lambda > -pi / 4 - epsilon && lambda <= pi / 4 - epsilon) {
    s.face = 2;
    turned = lambda;
  } else if (lambda > pi / 4 - epsilon && lambda <= 3 * pi / 4 - epsilon) {
    s.face = 3;
    turned = lambda - pi / 2;
  } else {
    s.face = 4;
    turned = lambda > 0 ? lambda - pi : lambda + pi;
  }
  // `theta` is the latitude at which a side face ends: 45 degrees at its middle (`turned` = 0),
  // but only about 35.3 degrees at its vertical edges, where cos is 0.707. Beyond it the ray meets
  // the top or bottom face.
  const double theta = std::atan2(1.0, 1.0 / std::cos(turned));
  if (phi > theta)
    s.face = 5;
  else if (phi < -theta)
    s.face = 0;
  // Dividing by the component along the face's axis projects the ray onto the face. On face 2 with
  // faceSize 512, straight ahead gives u = v = 256.
  const double b = faceSize / 2.0;
  switch (s.face) {
    case 2:
      s.u = b + b * z / x, s.v = b + b * y / x;
      break;
    case 0:
      s.u = b - b * z / y, s.v = b - b * x / y;
      break;
    case 1:
      s.u = b - b * x / z, s.v = b - b * y / z;
      break;
    case 3:
      s.u = b - b * x / z, s.v = b + b * y / z;
      break;
    case 4:
      s.u = b + b * z / x, s.v = b - b * y / x;
      break;
    default:
      s.u = b + b * z / y, s.v = b - b * x / y;
      break;
  }
  return s;
}

Raster ovApplication::OffScreenRenderStereoVR(int size) {
  if (!m_core) return Raster();
  const bool phone = ConfigManager::GetStringVariable("videoCaptureMode") == "Stereo for Phone";
  // `f` is the side of a cube face. A size of 2048 gives f = 512 and two full-circle views of
  // 2048x1024, one above the other. For a phone f = 1024, and each half-circle view has its 2048
  // rows halved to 1024. Both fill a square of side `n`, which can be slightly below `size`
  // because of the integer division: 1001 gives 1000.
  const int f = phone ? size / 2 : size / 4;
  if (f < 1) return Raster();
  const double pi = glm::pi<double>();
  const double span = phone ? pi : 2.0 * pi;
  const int width = int(std::floor(span * (2.0 / pi) * f));
  const int height = 2 * f;
  const int rows = phone ? height / 2 : height;
  const int n = (phone ? 2 : 4) * f;
  Raster result = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(n, n, 1));

  QF::Camera* camera = m_core->GetCamera();
  glm::vec3 p = camera->GetPosition();
  glm::vec3 d = camera->GetViewDirection();
  glm::vec2 tilt;
  const StateSync::WorldState& shared = *m_core->GetWorldState();
  // During a narrated capture the viewer comes from the shared state and the tilt follows that
  // viewer's heading. Otherwise the camera's own position and direction are used, and the tilt
  // follows the rotation of the VR world.
  if (m_core->GetKeyFrameManager()->GetIsCapturing() &&
      m_core->GetNarrationPlayer()->GetState() == 2) {
    p = SharedVec3(shared, StateSync::RecordOffset::NarrationViewerPosition);
    d = SharedVec3(shared, StateSync::RecordOffset::NarrationViewerLookDirection);
    const double psi = std::atan2(d.y, d.x);
    tilt = glm::vec2(float(std::cos(psi) * kTiltLength), float(std::sin(psi) * kTiltLength));
  } else {
    const double alpha = m_core->GetVRWorldTransform()->GetRotationAngle();
    tilt = glm::vec2(float(-std::sin(alpha) * kTiltLength), float(std::cos(alpha) * kTiltLength));
  }
  // `r` points to the viewer's right and `g` straight ahead, both level. Looking along (0, 1, 0)
  // gives r = (1, 0, 0).
  const glm::vec3 r = glm::normalize(glm::vec3(d.y, -d.x, 0.0f));
  const glm::vec3 g = glm::normalize(glm::vec3(d.x, d.y, 0.0f));
  VoxelProject* project = MainProject(m_core);
  VoxelProject* attached = m_core->GetAttachedProject();

  for (int eye = 0; eye < 2; ++eye) {
    // Eye 0 is the right one and fills the lower row numbers of the result. The octrees get the
    // same position as the camera, so both work from this eye.
    const glm::vec3 q = eye == 0 ? p + r * kEyeOffset : p - r * kEyeOffset;
    camera->SetPosition(q);
    for (VoxelProject* v : {project, attached})
      if (v) v->GetOctree()->SetFakeHeadPosition(q);
    // The order must match the face numbers of `StereoLookup`: 0 down, 1 left, 2 ahead, 3 right, 4
    // behind, 5 up.
    const glm::vec3 targets[6] = {q + glm::vec3(tilt, -1.0f), q - r, q + g, q + r, q - g,
                                  q + glm::vec3(tilt, 1.0f)};
    Raster faces[6];
    for (int face : {1, 3, 2, 4, 5, 0}) {
      camera->SetViewDirection(targets[face] - q);
      // A 90 degree view on a square picture covers exactly one cube face, so the six together
      // close the cube.
      faces[face] = OffScreenRender(glm::ivec2(f, f), false, 90.0f);
    }
    const int top = eye == 0 ? 0 : (phone ? f : 2 * f);
    for (int k = 0; k < rows; ++k) {
      uint8_t* out = result.GetScanLinePtr(top + k, 0);
      for (int j = 0; j < width && j < n; ++j) {
        // For a phone only every second row of the sphere is taken, which squeezes a full-height
        // view into `f` rows.
        const StereoSample s = StereoLookup(j, phone ? 2 * k : k, width, height, f, phone);
        const Raster& source = faces[s.face];
        const int iu = int(s.u), iv = int(s.v);
        // A face that could not be rendered, or a position outside it, leaves the pixel as
        // `ConstructEmpty` made it.
        if (!source.Valid() || iu < 0 || iv < 0 || iu >= source.GetSize().x ||
            iv >= source.GetSize().y)
          continue;
        std::memcpy(out + 3 * j, source.GetScanLinePtr(iv, 0) + 3 * iu, 3);
      }
    }
  }
  // The camera ends in this fixed pose, not in the one it had on entry.
  camera->SetViewDirection(glm::vec3(0.0f, 1.0f, 0.0f));
  camera->SetPosition(glm::vec3(0.0f, 1.0f, 2.0f));
  return result;
}

// Writes six square TGA files under relative names, so they land in the current working folder.
void ovApplication::GenerateCubeMap() {
  if (!m_core || !QF::GL::IsLoaded()) return;
  QF::FBO target;
  target.Init(kCubeFaceSize, kCubeFaceSize, true, false, true, true);
  glViewport(0, 0, kCubeFaceSize, kCubeFaceSize);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  m_core->GetRoom()->GetNode();
  QF::Camera* camera = m_core->GetCamera();
  camera->SetPosition(glm::vec3(0.0f, 0.0f, 1.5f));
  // Each up vector is at right angles to its view direction. The two views along y therefore take
  // theirs from the z axis.
  const struct {
    const char* file;
    glm::vec3 direction, up;
  } faces[] = {
      {"xp.tga", {1, 0, 0}, {0, 1, 0}},   {"xn.tga", {-1, 0, 0}, {0, 1, 0}},
      {"yp.tga", {0, -1, 0}, {0, 0, -1}}, {"yn.tga", {0, 1, 0}, {0, 0, 1}},
      {"zp.tga", {0, 0, 1}, {0, 1, 0}},   {"zn.tga", {0, 0, -1}, {0, 1, 0}},
  };
  std::vector<uint8_t> pixels(size_t(kCubeFaceSize) * kCubeFaceSize * 3);
  for (const auto& face : faces) {
    camera->SetUpVector(face.up);
    camera->SetPerspective(90.0f, 1.0f);
    camera->SetViewDirection(face.direction);
    camera->Update();
    target.Bind();
    // The room's scene is drawn here once it exists; until then the face is the cleared one.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    target.Unbind();
    target.BindColorTexture(0);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // `WriteTga` expects rows without padding. At 512 pixels a row is 1536 bytes, a multiple of 4
    // anyway, but a face size of 510 would get 2 padding bytes per row and overrun `pixels`.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    target.GetColorTexture()->Unbind();
    // A face that cannot be written is reported, and the remaining ones are still made.
    if (!WriteTga(face.file, pixels, kCubeFaceSize, kCubeFaceSize))
      PrintFunc(2, "Could not write the cube face %s", face.file);
  }
}
