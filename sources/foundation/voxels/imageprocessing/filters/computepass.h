// The host side of one compute pass of the counting filters: the program, dispatch with the
// barrier the next pass needs, and textures kept from tile to tile.
// Thread safety: the thread that owns the GL context.
#pragma once

#include <glm/vec3.hpp>

#include "foundation/voxels/raster.h"
#include "foundation/voxels/volumetexture.h"

namespace QF {
class Shader;
}

namespace ComputePass {

// The program of a compute shader file, made current. Never null. Its uniforms are set with
// QF::SetUniform.
QF::Shader* Use(const char* fileName);

// ceil(size / 4) per axis: groups of 4 x 4 x 4 invocations covering `size`.
glm::ivec3 GroupsFor(const glm::ivec3& size);
// Dispatches `groups`, then waits for image stores to be visible to image loads, texture
// fetches and read-backs.
void Dispatch(const glm::ivec3& groups);

// True when the current context runs compute shaders with direct texture read-back (4.5).
bool IsAvailable();

// Makes `texture` hold `type` at `size`, re-specifying it from a zero raster only when it
// holds another size or type: every pass writes all voxels of its result, so a texture kept
// from the previous tile needs no clearing.
void EnsureTexture(VolumeTexture& texture, Raster::DataType type, const glm::ivec3& size);

}  // namespace ComputePass
