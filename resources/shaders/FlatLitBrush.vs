#version 330 core
// Brush stroke nodes in the world; the geometry stage builds the brush body.
in vec3 a_pos;
in float a_weight;
in vec3 a_normal;
in vec4 a_color;
out float v_weight;
out vec3 v_normal;
out vec4 v_color;

void main() {
  v_weight = a_weight;
  v_normal = a_normal;
  v_color = a_color / 255.0;
  gl_Position = vec4(a_pos, 1.0);
}
