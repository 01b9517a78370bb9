// The host side of one compute pass of the counting filters: uniforms set by name (skipped
// when the program lacks them), dispatch with the barrier the next pass needs, and textures
// kept from tile to tile.
// Thread safety: the thread that owns the GL context.
#pragma once

#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster.h"
#include "foundation/voxels/volumetexture.h"

namespace QF {
class Shader;
}

namespace ComputePass {

// The program of a compute shader file, made current. Never null.
QF::Shader* Use(const char* fileName);

// Each sets the uniform of the current program `shader` when the program has it.
void SetInt(const QF::Shader* shader, const char* name, int value);
void SetFloat(const QF::Shader* shader, const char* name, float value);
void SetIVec3(const QF::Shader* shader, const char* name, const glm::ivec3& value);
void SetVec3(const QF::Shader* shader, const char* name, const glm::vec3& value);
// An int array uniform, from its first element's name ("u_weights[0]").
void SetIntArray(const QF::Shader* shader, const char* name, const int* values, int count);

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
