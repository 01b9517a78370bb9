// Loading the instances of a model part drawn at several places at once.
//
// `UploadInstances` fills the geometry's instance buffers with one world matrix per placement
// (the placement times the part's own matrix `local`) and one colour per placement (the
// proxy's colours in order, white for the placements beyond them). The geometry reads the
// arrays while it uploads them, so they live in the caller's `matrices` and `colours`, whose
// storage is kept from draw to draw.
// REQUIRES: a current GL context.
// Thread safety: the thread that owns the GL context.
#pragma once

#include <vector>

#include <glm/glm.hpp>

namespace QF {

class MeshGeometry;

void UploadInstances(MeshGeometry& geometry, const std::vector<glm::mat4>& placements,
                     const glm::mat4& local, const std::vector<glm::vec4>& proxyColours,
                     std::vector<glm::mat4>& matrices, std::vector<glm::vec4>& colours);

}  // namespace QF
