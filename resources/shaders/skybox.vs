#version 330 core
// The sky cube around the viewer; the direction is the cube's own coordinate.
layout(location = 0) in vec3 a_pos;
uniform mat4 u_VP;
out vec3 v_direction;

void main() {
  v_direction = a_pos;
  vec4 position = u_VP * vec4(a_pos, 1.0);
  // On the far plane, behind everything.
  gl_Position = position.xyww;
}
