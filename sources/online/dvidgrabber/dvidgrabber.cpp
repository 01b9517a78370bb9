/*
 * Fetches slices of a remote volume in the background and shows the newest finished one as a
 * textured rectangle. SetProjectDB must name a source first, since RequestSlice does nothing
 * without one. A request becomes a task whose worker half fills a pooled buffer and whose
 * completion, run from Update, hands the pixels to ShowFetched. That step stores the slice,
 * rebuilds the mesh and uploads the texture, which Draw then uses. The worker half touches just
 * what its task holds, while the shown slice and the GL objects belong to the frame thread.
 */
#include "online/dvidgrabber/dvidgrabber.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "foundation/voxels/iprojectview.h"
#include "platform/dvid/dvidimagesource.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfshader/qfuniform.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qfvr/qfcamera.h"

namespace {

// Uploads `pixels` (width x height bytes, rows unpadded) as the texture's one red channel.
void UploadR8(QF::Texture& texture, int width, int height, const uint8_t* pixels) {
  texture.Bind(0);
  GLint alignment = 4;
  // With an alignment of 4, GL would read a 5-byte row as 8 bytes and run past the unpadded
  // pixels. The old value is put back because the setting is global to the context.
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  texture.SetSize(width, height);
  texture.Unbind();
}

// The string stored under "<experiment>::<name>", or "" when absent or unreadable.
std::string ReadSetting(const ProjectIO::DBAccessor& db, const char* name) {
  char key[1024];
  std::snprintf(key, sizeof(key), "%s::%s", db.GetCurrentExperiment().c_str(), name);
  try {
    return db.GetSerialised(key, std::string());
  } catch (const std::exception& error) {
    PrintFunc(1, "Could not read the DVID setting %s: %s", name, error.what());
    return std::string();
  }
}

std::array<double, 3> Doubles(const glm::vec3& v) { return {double(v.x), double(v.y), double(v.z)}; }

}  // namespace

std::vector<uint8_t> DVIDGrabber::BufferPool::Take(size_t bytes) {
  std::vector<uint8_t> buffer;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!free.empty()) {
      buffer = std::move(free.back());
      free.pop_back();
    }
  }
  // Resizing happens outside the lock, as it may allocate. A reused buffer keeps its old bytes, so
  // the fetch has to write the whole image.
  buffer.resize(bytes);
  return buffer;
}

void DVIDGrabber::BufferPool::Give(std::vector<uint8_t>&& buffer) {
  std::lock_guard<std::mutex> guard(lock);
  // A third buffer is not taken: it stays with the caller's vector and is freed with it.
  if (free.size() < 2) free.push_back(std::move(buffer));
}

DVIDGrabber::DVIDGrabber() = default;

DVIDGrabber::~DVIDGrabber() {
  // The worker must finish its fetch before the members it may reach go.
  if (m_taskManager) m_taskManager->StopWorkers();
}

bool DVIDGrabber::WaitForFetches(std::chrono::milliseconds bound) {
  // Without a task manager no source was ever named, so there is nothing to wait for.
  return !m_taskManager || m_taskManager->WaitUntilIdleFor(bound);
}

std::shared_ptr<DVIDGrabber> DVIDGrabber::Create() {
  std::shared_ptr<DVIDGrabber> grabber(new DVIDGrabber());
  grabber->m_self = grabber;
  return grabber;
}

bool DVIDGrabber::EnsureGLObjects() {
  if (!QF::GL::IsLoaded()) return false;
  if (!m_shader)
    m_shader = QF::ShaderManager::GetInstance().GetProgram("DvidSlice.fs", "DvidSlice.vs",
                                                           "GeometryPlane.gs");
  if (!m_texture) {
    m_texture = QF::Texture::Create();
    m_texture->Bind(0);
    // The default minifying filter needs mipmaps, and a texture with level 0 alone would then be
    // incomplete, so a filter without mipmaps is set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_texture->Unbind();
    const uint8_t black[16] = {};
    UploadR8(*m_texture, 4, 4, black);
  }
  return true;
}

void DVIDGrabber::SetProjectDB(ProjectIO::DBAccessor db) {
  m_projectDB = std::move(db);
  Platform::DvidConfig config;
  config.server = ReadSetting(m_projectDB, "dvid_server");
  config.uuid = ReadSetting(m_projectDB, "dvid_uuid");
  config.instance = ReadSetting(m_projectDB, "dvid_datatypename");
  // One setting that is not empty is enough to open a source.
  if (config.server.empty() && config.uuid.empty() && config.instance.empty()) return;
  m_hasSource = true;
  // A fetch already running holds its own reference to the previous source, so replacing it here
  // does not pull it away.
  m_imageService = Platform::MakeDvidImageSource(config);
  if (!m_taskManager) m_taskManager = std::make_unique<TaskManager>(1u);
}

void DVIDGrabber::RequestSlice(const SliceParameters& slice) {
  if (slice.width <= 0 || slice.height <= 0 || !m_imageService || !m_taskManager) return;
  // Multiplied in 64 bits, since 65536 x 65536 would overflow an int. A slice of 4096 x 4096 is
  // just accepted, 4097 x 4096 is refused.
  const int64_t pixels = int64_t(slice.width) * int64_t(slice.height);
  if (pixels > kMaxPixels) {
    PrintFunc(1, "DVID slice of %d x %d pixels ignored: more than %" PRId64 " pixels.",
              slice.width, slice.height, kMaxPixels);
    return;
  }
  m_taskManager->ClearQueue();
  // The source, the pool and the log flag are captured as shared pointers and the slice by value,
  // so the worker reads no member; `this` is used in the completion alone. The buffer size is
  // rounded up to a multiple of four: 5 x 3 pixels need 15 bytes and get 16.
  auto work = [this, slice, source = m_imageService, pool = m_buffers,
               failureLogged = m_failureLogged](std::function<void()>& completion) {
    // Rounded up to whole words, as image uploads of other alignments expect.
    std::vector<uint8_t> buffer = pool->Take(size_t((slice.width * int64_t(slice.height) + 3) & ~3));
    try {
      // The conversion cuts toward zero: 10.9 becomes 10 and -0.5 becomes 0.
      const std::array<int, 3> center = {int(slice.center.x), int(slice.center.y),
                                         int(slice.center.z)};
      source->FetchArbitraryPlane(slice.width, slice.height, center, Doubles(slice.dim1),
                                  Doubles(slice.dim2), buffer.data(), 0, false);
    } catch (const std::exception& error) {
      // The exchange returns the previous value, so just the first failure in a row is logged.
      if (!failureLogged->exchange(true)) PrintFunc(1, "DVID slice fetch failed: %s", error.what());
      // The completion stays unset on this path, so the shown slice is left as it was.
      pool->Give(std::move(buffer));
      return;
    }
    failureLogged->store(false);
    // The grabber's own task manager runs completions, so the grabber is alive then.
    completion = [this, slice, pixels = std::make_shared<std::vector<uint8_t>>(std::move(buffer)),
                  pool] {
      ShowFetched(slice, *pixels);
      // The pixels sit behind a shared pointer so that copying the completion does not copy the
      // image, and so that this const lambda can still move them back to the pool.
      pool->Give(std::move(*pixels));
    };
  };
  m_taskManager->AddTask(new TaskManager::Task(std::function<void(std::function<void()>&)>(work)));
}

void DVIDGrabber::MoveSlice(int distance) {
  // Starts from the shown slice, not from one still being fetched. From z = 10 with normal (0, 0,
  // 1), a distance of 5 asks for z = 15, and asking again before that slice arrives asks for 15
  // once more.
  SliceParameters moved = m_slice;
  moved.center += float(distance) * moved.normal;
  RequestSlice(moved);
}

void DVIDGrabber::Update(float) {
  if (m_taskManager) m_taskManager->Update();
}

void DVIDGrabber::ShowFetched(const SliceParameters& slice, const std::vector<uint8_t>& pixels) {
  // Stored before the GL check, so later moves start from this slice even while GL is not loaded.
  // RebuildMesh also reads it from here.
  m_slice = slice;
  if (!EnsureGLObjects()) return;
  RebuildMesh();
  UploadR8(*m_texture, slice.width, slice.height, pixels.data());
}

void DVIDGrabber::RebuildMesh() {
  const float w = float(m_slice.width), h = float(m_slice.height);
  const glm::vec3 c = m_slice.center, d1 = m_slice.dim1, d2 = m_slice.dim2;
  // With center 0, width 4, height 2 and unit axes x and y, the corners are (-2, -1), (2, -1) and
  // (-2, 1). The fourth, (2, 1), follows from these three.
  const glm::vec3 corners[3] = {c - (w * 0.5f) * d1 - (h * 0.5f) * d2,
                                c + (w * 0.5f) * d1 - (h * 0.5f) * d2,
                                c - (w * 0.5f) * d1 + (h * 0.5f) * d2};
  // A fresh geometry each time: a geometry's buffers are filled once.
  auto mesh = std::make_shared<QF::MeshGeometry>();
  // Twelve bytes are the three floats of one position, and the corners are copied as they lie in
  // memory.
  mesh->m_stride = 12;
  mesh->m_positionOffset = 0;
  mesh->m_verticesCount = 3;
  mesh->m_indicesCount = 3;
  mesh->m_rawVertices = std::make_unique<uint8_t[]>(sizeof(corners));
  std::memcpy(mesh->m_rawVertices.get(), corners, sizeof(corners));
  mesh->m_rawShortIndices = std::make_unique<uint16_t[]>(3);
  for (uint16_t i = 0; i < 3; ++i) mesh->m_rawShortIndices[i] = i;
  mesh->Upload(true, false);
  m_mesh = std::move(mesh);
}

void DVIDGrabber::Draw(QF::Camera* camera, BaseProject* project) {
  // The mesh is null until the first fetch has been shown, so nothing is drawn before that.
  if (!m_isVisible || !camera || !m_mesh || !EnsureGLObjects()) return;
  // Culling is off so that the slice can be seen from both sides.
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glm::mat4 model(1.0f);
  ITransformation* placement = project ? ProjectViewOf(project)->GetTransformation() : nullptr;
  if (placement) model = placement->GetCorrectedTransform();
  const QF::Shader& program = *m_shader;
  program.Use();
  QF::SetUniform(program, "u_WV", camera->GetViewMatrix() * model);
  QF::SetUniform(program, "u_P", camera->GetProjectionMatrix());
  // Sampler 0 matches the texture unit bound below.
  QF::SetUniform(program, "u_texture", 0);
  // The halves come from integer division: a 512 x 256 slice passes (512, 256, 256, 128), and a
  // width of 5 passes 2.
  QF::SetUniform(program, "u_textureTransform",
                 glm::vec4(float(m_slice.width), float(m_slice.height), float(m_slice.width / 2),
                           float(m_slice.height / 2)));
  m_texture->Bind(0);
  m_mesh->Draw(program);
  m_texture->Unbind();
}
