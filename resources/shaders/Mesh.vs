#version 330 core
// Surface meshes: positions, the packed normal (signed bytes, not normalised: x, y, z times
// 127 and the material index, whose top bit is the painted flag), vertex colours (unsigned
// bytes) and texture coordinates.
in vec3 a_pos;
in vec4 a_normal;
in vec3 a_color;
in vec2 a_uv;

uniform mat4 u_WVP;
uniform mat4 u_W;
uniform mat4 u_meshSetTransform;

out vec3 v_worldPos;
out vec3 v_setPos;
out vec3 v_normal;
out vec3 v_color;
out vec2 v_uv;
out float v_material;
out float v_painted;

void main() {
  vec4 position = vec4(a_pos, 1.0);
  v_worldPos = (u_W * position).xyz;
  // Cut planes live in mesh-set space: the world position taken back through the set's
  // own placement.
  v_setPos = (inverse(u_meshSetTransform) * u_W * position).xyz;
  v_normal = mat3(u_W) * (a_normal.xyz / 127.0);
  v_color = a_color / 255.0;
  v_uv = a_uv;
  // The fourth byte reads as a signed value: negative when the painted flag is set.
  float material = a_normal.w < 0.0 ? a_normal.w + 128.0 : a_normal.w;
  v_material = material;
  v_painted = a_normal.w < 0.0 ? 1.0 : 0.0;
  gl_Position = u_WVP * position;
}
