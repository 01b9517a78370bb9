#version 330 core
// A check box drawn as its icon: the icon in the box's colour, on a rounded plate that lights
// up in the accent while checked and brightens while hovered.

uniform sampler2D u_texture;
uniform vec4 u_color;
uniform float u_focus;
uniform float u_checked;
uniform float u_enabled;
uniform vec2 u_dimensionsInPixels;

in vec2 v_uv;
out vec4 o_color;

void main() {
  vec2 p = abs(v_uv * 2.0 - 1.0);
  float corner = length(max(p - vec2(0.75), vec2(0.0))) / 0.25;
  float plate = 1.0 - step(1.0, corner);
  vec4 icon = texture(u_texture, v_uv);
  vec3 ground = mix(vec3(0.16), vec3(0.15, 0.65, 0.6), u_checked) * (1.0 + 0.25 * u_focus);
  vec3 rgb = mix(ground, u_color.rgb, icon.a);
  o_color = vec4(rgb, plate * u_color.a);
}
