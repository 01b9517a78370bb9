#version 330 core
// A GUI quad: the corners (-1..1) mapped by the element's 2-D transform into the GUI plane,
// then by the projection (u_WVP).

in vec2 a_pos;
in vec2 a_uv;

uniform mat3 u_local2dTransform;
uniform mat4 u_WVP;
uniform vec2 u_uv0;
uniform vec2 u_uvt;

out vec2 v_uv;

void main() {
  vec3 p = u_local2dTransform * vec3(a_pos, 1.0);
  v_uv = u_uv0 + a_uv * u_uvt;
  gl_Position = u_WVP * vec4(p.xy, 0.0, 1.0);
}
