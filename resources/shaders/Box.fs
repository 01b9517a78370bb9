#version 330 core
// A shaded box face: sky light plus the sun on the face's world normal.
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
flat in vec3 g_normal;
flat in vec4 g_color;
out vec4 o_color;

void main() {
  float sun = max(dot(g_normal, normalize(u_sunDirection)), 0.0);
  vec3 light = u_skyLuminance * 0.5 + u_sunLuminance * sun * 0.5;
  o_color = vec4(min(g_color.rgb * (0.4 + light), vec3(1.0)), g_color.a);
}
