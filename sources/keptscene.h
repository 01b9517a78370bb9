// KeptScene: the monitor eye's scene (sky, room, menus, tools, overlay geometry: everything
// drawn before the volumes) kept in a target of its own, so that a frame that asks for the
// same scene copies it back with one blit instead of drawing it again.
//
// The caller describes the scene of a frame by a key: the bytes of everything the scene is
// drawn from (camera, eye target, sizes, the settings' and the input's change counts, the
// texture writes made outside the volumes, the room's and the menus' states). A frame whose
// key equals the kept one restores the kept picture (colour, depth and stencil) into the eye
// target and draws no scene; any other frame draws the scene. A scene is kept (copied out
// once) only when two frames in a row drew it with the same key: a camera that keeps turning
// pays neither the copy nor the restore. A caller that cannot describe its frame (a headset,
// a capture, anything drawn that changes by itself) passes no key, which drops what is kept.
// An eye target whose attachments cannot be copied (the copy reports a GL error) is never
// kept again.
//
// Ownership: owns its copy target. Not copyable. Thread safety: the thread that owns the GL
// context.
#pragma once

#include <cstdint>
#include <vector>

#include "qfframework/qffbo.h"

class KeptScene {
 public:
  KeptScene() = default;
  KeptScene(const KeptScene&) = delete;
  KeptScene& operator=(const KeptScene&) = delete;

  // True when `key` is the kept scene's and its picture was copied into `eyeFramebuffer`
  // (width x height); the eye target is then bound for drawing. False otherwise, with the
  // eye target untouched.
  bool Restore(const std::vector<uint8_t>& key, uint32_t eyeFramebuffer, int width, int height);
  // After the scene of a frame with `key` was drawn into `eyeFramebuffer`: keeps it when the
  // frame before drew the same key. The eye target stays bound for drawing.
  void Drawn(const std::vector<uint8_t>& key, uint32_t eyeFramebuffer, int width, int height);
  // Forgets the kept scene and the last key (a frame that cannot be described).
  void Drop();

  // True when the frame before drew (or copied back) the scene of `key`, not empty: the
  // scene of this frame is the same, its depth among it.
  bool DrewLast(const std::vector<uint8_t>& key) const {
    return !key.empty() && key == m_lastKey;
  }

  // The frames whose scene was copied back since the start.
  int64_t GetRestoredCount() const { return m_restored; }
  bool HasKept() const { return m_valid; }

 private:
  // Copies colour, depth and stencil from `from` to `to` as they are (no sRGB conversion, no
  // scissor, every write mask open; the state is put back). False on a GL error.
  static bool Copy(uint32_t from, uint32_t to, int width, int height);

  QF::FBO m_copy;
  bool m_copyBuilt = false;
  bool m_valid = false;
  std::vector<uint8_t> m_keptKey, m_lastKey;
  std::vector<uint32_t> m_refused;  // eye targets whose copy failed
  int64_t m_restored = 0;
};
