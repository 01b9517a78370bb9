#version 450
// One axis of the separable smoothing of automatic counting: pass 0 runs along x over
// channel u_channel of the input block (from u_min on), zeroing values below the normalised
// u_threshold; passes 1 and 2 run along y and z over the previous pass's 8-bit result.
// The weights are the binomial coefficients of the odd width u_kernelSize[axis], given by the
// host as integers (u_weights: centre first, then outward, summing to at most 2^15), so the
// sums are exact integers and the GPU and any CPU reproduction round alike. Samples beyond
// the input repeat its edge voxel. Writes round(255 * smoothed normalised value) into image
// unit 1. Inputs hold integers up to 255 * u_inputScale (1 for 8-bit, 257 for 16-bit data).
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 1, r8) uniform writeonly image3D u_result;
uniform sampler3D u_voxels;
uniform ivec3 u_kernelSize;
uniform ivec3 u_resultSize;
uniform ivec3 u_inputSize;
uniform ivec3 u_min;
uniform int u_channel;
uniform int u_pass;
uniform float u_threshold;
uniform int u_inputScale;
uniform int u_weights[129];

uint Sample(ivec3 p, float maxValue) {
  p = clamp(p, ivec3(0), u_inputSize - 1);
  float v = round(texelFetch(u_voxels, p, 0)[u_channel] * maxValue);
  return v < u_threshold * maxValue ? 0u : uint(v);
}

void main() {
  ivec3 at = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(at, u_resultSize))) return;
  int axis = clamp(u_pass, 0, 2);
  ivec3 step = ivec3(0);
  step[axis] = 1;
  int reach = min(max(u_kernelSize[axis], 1) / 2, 128);
  uint scale = uint(max(u_inputScale, 1));
  float maxValue = 255.0 * float(scale);
  ivec3 origin = at + u_min;
  uint weight = uint(u_weights[0]);
  uint sum = weight * Sample(origin, maxValue);
  uint total = weight;
  for (int j = 1; j <= reach; ++j) {
    weight = uint(u_weights[j]);
    sum += weight * (Sample(origin + j * step, maxValue) + Sample(origin - j * step, maxValue));
    total += 2u * weight;
  }
  uint denominator = total * scale;
  uint value = (2u * sum + denominator) / (2u * denominator);
  imageStore(u_result, at, vec4(float(value) / 255.0));
}
