#version 330 core
// A lit tube, cut by the clip planes like the spheres.
uniform mat4 u_IWV;
uniform vec4 u_sunDirectionWV;
uniform vec4 u_skyDirectionWV;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform float u_swcAlpha;
uniform int u_planeCount;
uniform vec4 u_planeList[10];
in float g_across;
in vec3 g_viewPosition;
flat in vec3 g_side;
in vec4 g_color;
out vec4 o_color;

void main() {
  vec3 model = (u_IWV * vec4(g_viewPosition, 1.0)).xyz;
  for (int i = 0; i < u_planeCount && i < 10; ++i) {
    vec4 plane = u_planeList[i];
    if (plane != vec4(0.0) && dot(plane.xyz, model) + plane.w < 0.0) discard;
  }
  vec3 toEye = normalize(-g_viewPosition);
  vec3 normal = normalize(g_side * g_across + toEye * sqrt(max(1.0 - g_across * g_across, 0.0)));
  float sun = max(dot(normal, normalize(u_sunDirectionWV.xyz)), 0.0);
  float sky = 0.5 + 0.5 * dot(normal, normalize(u_skyDirectionWV.xyz));
  vec3 light = u_sunLuminance * sun + u_skyLuminance * sky;
  o_color = vec4(min(g_color.rgb * (0.3 + light), vec3(1.0)), g_color.a * u_swcAlpha);
}
