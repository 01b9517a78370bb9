#version 330 core
// A lit sphere impostor, cut by the clip planes (a plane (n, w) keeps n.p + w >= 0 in model
// space; an all-zero plane cuts nothing).
uniform mat4 u_P;
uniform mat4 u_IWV;
uniform vec4 u_sunDirectionWV;
uniform vec4 u_skyDirectionWV;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform float u_swcAlpha;
uniform int u_planeCount;
uniform vec4 u_planeList[10];
in vec2 g_offset;
flat in vec3 g_centre;
flat in float g_radius;
flat in vec4 g_color;
out vec4 o_color;

void main() {
  float d2 = dot(g_offset, g_offset);
  if (d2 > 1.0) discard;
  vec3 normal = vec3(g_offset, sqrt(1.0 - d2));
  vec3 viewPosition = g_centre + g_radius * normal;
  vec3 model = (u_IWV * vec4(viewPosition, 1.0)).xyz;
  for (int i = 0; i < u_planeCount && i < 10; ++i) {
    vec4 plane = u_planeList[i];
    if (plane != vec4(0.0) && dot(plane.xyz, model) + plane.w < 0.0) discard;
  }
  float sun = max(dot(normal, normalize(u_sunDirectionWV.xyz)), 0.0);
  float sky = 0.5 + 0.5 * dot(normal, normalize(u_skyDirectionWV.xyz));
  vec3 light = u_sunLuminance * sun + u_skyLuminance * sky;
  o_color = vec4(min(g_color.rgb * (0.3 + light), vec3(1.0)), g_color.a * u_swcAlpha);
  vec4 clip = u_P * vec4(viewPosition, 1.0);
  gl_FragDepth = clamp(0.5 * clip.z / clip.w + 0.5, 0.0, 1.0);
}
