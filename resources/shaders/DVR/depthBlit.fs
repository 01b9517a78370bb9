#version 330 core
// Converts the scene's depth buffer into the distance from the eye to the nearest surface,
// in the volume's object units: the ray caster stops there. u_IWVP takes clip space to the
// volume's frame in one product; u_eye is the eye there.
in vec2 v_ndc;
out vec4 o_distance;

uniform sampler2D u_texture;
uniform vec2 u_size;
uniform mat4 u_IWVP;
uniform vec3 u_eye;

void main() {
  vec2 screen = clamp(v_ndc * 0.5 + 0.5, 0.0, 1.0);
  ivec2 pixel = clamp(ivec2(screen * u_size), ivec2(0), ivec2(u_size) - 1);
  float depth = texelFetch(u_texture, pixel, 0).r;
  vec4 surface = u_IWVP * vec4(v_ndc, depth * 2.0 - 1.0, 1.0);
  o_distance = vec4(length(surface.xyz / surface.w - u_eye));
}
