#version 330 core
// The screen grid of the volume passes: a_pos places the vertex on the target (distorted
// when foveated rendering spreads the middle of the view), a_uv is its undistorted position
// in normalised device coordinates, where the fragment casts its ray.
in vec2 a_pos;
in vec2 a_uv;
out vec2 v_ndc;

void main() {
  v_ndc = a_uv;
  gl_Position = vec4(a_pos, 0.0, 1.0);
}
