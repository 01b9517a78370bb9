#version 330 core
// Text quads: positions come in pixels times the clip scale (2 / width, -2 / height), so
// pixel (0, 0) lands on the target's top-left corner once shifted by (-1, +1).

in vec2 a_pos;
in vec2 a_uv;
in vec4 a_color;  // 0..255 per channel, not normalised

out vec2 v_uv;
out vec4 v_color;

void main() {
  v_uv = a_uv;
  v_color = a_color / 255.0;
  gl_Position = vec4(a_pos.x - 1.0, a_pos.y + 1.0, 0.0, 1.0);
}
