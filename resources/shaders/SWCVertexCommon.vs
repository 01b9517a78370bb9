#version 330 core
// Skeleton spheres and tubes in model space; the geometry stage projects them.
in vec3 a_pos;
in float a_weight;
in vec4 a_color;
out float v_weight;
out vec4 v_color;

void main() {
  v_weight = a_weight;
  v_color = a_color;
  gl_Position = vec4(a_pos, 1.0);
}
