#version 330 core
// A panel of the virtual display. The grid coordinate (u, v) in 0..1 maps to the panel's
// local x from -R·sin(u_angle) to R·sin(u_angle) and y from -half-height to half-height
// (u_size = (R, half-height)), the flat rectangle the display picks against. With u_curved
// the inner vertices bend back onto the circle of radius R; the edges stay in the plane.

in vec2 a_pos;

uniform mat4 u_WVP;
uniform vec2 u_size;
uniform float u_angle;
uniform int u_curved;

out vec2 v_uv;

void main() {
  float theta = (2.0 * a_pos.x - 1.0) * u_angle;
  float x = u_size.x * sin(theta);
  float z = u_curved != 0 ? u_size.x * (cos(theta) - cos(u_angle)) : 0.0;
  float y = (2.0 * a_pos.y - 1.0) * u_size.y;
  v_uv = a_pos;
  gl_Position = u_WVP * vec4(x, y, z, 1.0);
}
