#version 330 core
// The composite of the volume's colour target onto the frame: the grid vertex lands where
// its undistorted position is on screen and reads the target where the volume pass put it
// (its distorted position), which undoes the foveated distortion.
in vec2 a_pos;
in vec2 a_uv;
out vec2 v_target;

void main() {
  v_target = a_pos * 0.5 + 0.5;
  gl_Position = vec4(a_uv, 0.0, 1.0);
}
