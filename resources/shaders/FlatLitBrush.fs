#version 330 core
// Flat brush lighting: sky light everywhere plus the sun on faces turned towards it.
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform vec4 u_eyePosition;
uniform int u_smoothing;
in vec3 g_normal;
in vec3 g_position;
in vec4 g_color;
out vec4 o_color;

void main() {
  vec3 n = normalize(g_normal);
  // Both sides of a ribbon are lit: turn the normal towards the eye.
  if (dot(n, u_eyePosition.xyz - g_position) < 0.0) n = -n;
  float sun = max(dot(n, normalize(u_sunDirection)), 0.0);
  // Soften the terminator by the smoothing factor (larger is harder).
  sun = pow(sun, 8.0 / float(max(u_smoothing, 1)));
  vec3 light = u_skyLuminance + u_sunLuminance * sun;
  o_color = vec4(g_color.rgb * light, g_color.a);
}
