// The GL pixel-store alignment for one upload or read-back, put back afterwards: palette and
// colour-map rows have their own packing (padded raster rows, packed PNG rows), which must
// not leak into other code's transfers.
// Thread safety: the thread that owns the GL context.
#pragma once

#include "platform/gl/glloader.h"

class ScopedPixelAlignment {
 public:
  // `parameter` is GL_UNPACK_ALIGNMENT or GL_PACK_ALIGNMENT.
  ScopedPixelAlignment(GLenum parameter, GLint alignment) : m_parameter(parameter) {
    glGetIntegerv(parameter, &m_saved);
    glPixelStorei(parameter, alignment);
  }
  ~ScopedPixelAlignment() { glPixelStorei(m_parameter, m_saved); }
  ScopedPixelAlignment(const ScopedPixelAlignment&) = delete;
  ScopedPixelAlignment& operator=(const ScopedPixelAlignment&) = delete;

 private:
  GLenum m_parameter;
  GLint m_saved = 4;
};
