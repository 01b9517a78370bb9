#include "projects/baseproject.h"

#include "geometryrenderer/geometryrenderer.h"
#include "projects/itransformation.h"

namespace {
// Project renderers hold the project's clip planes.
constexpr int kProjectClipPlanes = 10;
}  // namespace

BaseProject::BaseProject() : m_grFront(std::make_shared<GeometryRenderer>(kProjectClipPlanes)) {}

BaseProject::~BaseProject() = default;
