#version 330 core
// One box per vertex: its matrix arrives as four columns.
in vec4 a_tangent;
in vec4 a_binormal;
in vec4 a_normal;
in vec4 a_pos;
in vec4 a_color;
out mat4 v_box;
out vec4 v_color;

void main() {
  v_box = mat4(a_tangent, a_binormal, a_normal, a_pos);
  v_color = a_color;
  gl_Position = a_pos;
}
