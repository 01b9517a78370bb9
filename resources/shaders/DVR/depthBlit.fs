#version 330 core
// Converts the scene's depth buffer into the distance from the eye to the nearest surface,
// in the volume's object units: the ray caster stops there.
in vec2 v_ndc;
out vec4 o_distance;

uniform sampler2D u_texture;
uniform vec2 u_size;
uniform mat4 u_IWV;
uniform mat4 u_IP;

void main() {
  vec2 screen = clamp(v_ndc * 0.5 + 0.5, 0.0, 1.0);
  ivec2 pixel = clamp(ivec2(screen * u_size), ivec2(0), ivec2(u_size) - 1);
  float depth = texelFetch(u_texture, pixel, 0).r;
  vec4 view = u_IP * vec4(v_ndc, depth * 2.0 - 1.0, 1.0);
  vec4 surface = u_IWV * vec4(view.xyz / view.w, 1.0);
  vec4 eye = u_IWV * vec4(0.0, 0.0, 0.0, 1.0);
  o_distance = vec4(length(surface.xyz / surface.w - eye.xyz / eye.w));
}
