#version 330 core
// Without distortion the target has the framebuffer's size: every pixel takes its own texel
// unfiltered. With distortion the target is sampled where the grid says.
in vec2 v_target;
out vec4 o_color;

uniform sampler2D u_texture;
uniform float u_distortion;

void main() {
  if (u_distortion == 1.0)
    o_color = texelFetch(u_texture, ivec2(gl_FragCoord.xy), 0);
  else
    o_color = texture(u_texture, v_target);
}
