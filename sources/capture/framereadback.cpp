/*
 * Passes pictures through a ring of pixel-pack buffers: Start fills the slot at m_next and queues
 * a fenced read, and TakeOldest pops the front one. Reads leave in the order they entered and at
 * most kBuffers are pending, so the slot at m_next is free whenever Start gets past its first
 * check.
 */
#include "capture/framereadback.h"

#include "platform/gl/glloader.h"

#include <cstring>

#include "printfunc.h"

namespace {

size_t ReadbackBytes(glm::ivec2 size) {
  // A width of 5 needs 15 bytes a row, rounded up to 16. This must match the pack alignment in
  // Start and the raster's own rows, which TakeOldest fills with a single copy.
  const size_t stride = (size_t(size.x) * 3 + 3) & ~size_t(3);
  return stride * size_t(size.y);
}

}  // namespace

FrameReadback::~FrameReadback() {
  Clear();
  if (!QF::GL::IsLoaded()) return;
  for (unsigned& buffer : m_buffers)
    if (buffer) glDeleteBuffers(1, &buffer);
}

bool FrameReadback::Start(glm::ivec2 size) {
  if (!QF::GL::IsLoaded() || size.x < 1 || size.y < 1 || m_pending.size() >= kBuffers)
    return false;
  const size_t slot = m_next;
  const size_t bytes = ReadbackBytes(size);
  if (!m_buffers[slot]) glGenBuffers(1, &m_buffers[slot]);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, m_buffers[slot]);
  if (m_bufferBytes[slot] != bytes) {
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_READ);
    m_bufferBytes[slot] = bytes;
  }
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // With a pack buffer bound, the null pointer means offset 0 in that buffer, so the call need not
  // wait for the pixels.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // Without the flush the fence would wait in the command queue until the next frame's.
  glFlush();
  m_pending.push_back({slot, size, fence});
  m_next = (slot + 1) % kBuffers;
  return true;
}

Raster FrameReadback::TakeOldest() {
  if (m_pending.empty() || !QF::GL::IsLoaded()) return Raster();
  const Read read = m_pending.front();
  // Popped before the outcome is known, so a failed read frees its slot too.
  m_pending.pop_front();
  GLsync fence = static_cast<GLsync>(read.fence);
  const auto until = std::chrono::steady_clock::now() + kWait;
  // Starts as expired so that the loop is entered; a failed wait ends it just as a signal does.
  GLenum waited = GL_TIMEOUT_EXPIRED;
  // Waits in slices of 100 ms up to kWait: a busy software rasteriser is slow, not stuck.
  while (waited == GL_TIMEOUT_EXPIRED && std::chrono::steady_clock::now() < until)
    waited = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(100000000));
  glDeleteSync(fence);
  if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED) {
    PrintFunc(2, "A %d x %d picture did not come back from the card in %d s; it is left out",
              read.size.x, read.size.y, int(kWait.count()));
    return Raster();
  }
  const size_t bytes = ReadbackBytes(read.size);
  Raster picture = Raster::ConstructForOverwrite(Raster::RGB8, glm::ivec3(read.size, 1));
  glBindBuffer(GL_PIXEL_PACK_BUFFER, m_buffers[read.buffer]);
  const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT);
  const bool copied = mapped && picture.Valid();
  if (copied) std::memcpy(picture.GetScanLinePtr(0, 0), mapped, bytes);
  if (mapped) glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (!copied) {
    PrintFunc(2, "A %d x %d picture could not be mapped from the card; it is left out",
              read.size.x, read.size.y);
    return Raster();
  }
  return picture;
}

void FrameReadback::Clear() {
  if (QF::GL::IsLoaded())
    for (const Read& read : m_pending) glDeleteSync(static_cast<GLsync>(read.fence));
  // The buffers and m_next stay, so the next Start carries on round the same ring.
  m_pending.clear();
}
