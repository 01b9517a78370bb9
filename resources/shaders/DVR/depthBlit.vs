#version 330 core
// The scene-depth conversion over the screen grid: the vertex lands where the volume pass
// will cast the ray of its undistorted position.
in vec2 a_pos;
in vec2 a_uv;
out vec2 v_ndc;

void main() {
  v_ndc = a_uv;
  gl_Position = vec4(a_pos, 0.0, 1.0);
}
