#version 330 core
// The highlight outline: mode 1 draws the mesh slightly inflated along its normals; mode 0
// draws it as it is (the caller writes only depth then).
in vec3 a_pos;
in vec4 a_normal;

uniform mat4 u_WVP;
uniform float u_mode;
uniform float u_instanced;

void main() {
  vec4 clip = u_WVP * vec4(a_pos, 1.0);
  if (u_mode > 0.5) {
    // Inflate by a fixed share of the screen, whatever the mesh's units.
    vec4 along = u_WVP * vec4(a_pos + a_normal.xyz / 127.0, 1.0);
    vec2 d = along.xy / along.w - clip.xy / clip.w;
    if (dot(d, d) > 1e-12) clip.xy += normalize(d) * 0.006 * clip.w;
  }
  gl_Position = clip;
}
