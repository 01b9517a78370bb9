#version 330 core
// A colour-switch wire: a smooth curve, 5 pixels wide, from the element's left edge at the
// height of its channel's row to the end point the user drags, with level ends. The menu
// gives u_splineParam = (start height, end height, end across), each 0..1 of the element's
// box from its top-left corner.

uniform vec4 u_color;
uniform float u_focus;
uniform vec3 u_splineParam;
uniform vec2 u_dimensionsInPixels;  // half size in pixels

in vec2 v_uv;
out vec4 o_color;

const float kHalfWidth = 2.5;

void main() {
  vec2 size = 2.0 * u_dimensionsInPixels;
  vec2 p = v_uv * size;
  vec2 a = vec2(0.0, u_splineParam.x * size.y);
  vec2 b = vec2(u_splineParam.z * size.x, u_splineParam.y * size.y);
  float distance;
  if (b.x <= 1.0) {
    distance = length(p - b);
  } else {
    float t = clamp(p.x / b.x, 0.0, 1.0);
    float y = a.y + (b.y - a.y) * t * t * (3.0 - 2.0 * t);
    float slope = (b.y - a.y) * 6.0 * t * (1.0 - t) / b.x;
    distance = p.x > b.x ? length(p - b) : abs(p.y - y) / sqrt(1.0 + slope * slope);
  }
  float coverage = clamp(kHalfWidth - distance + 0.5, 0.0, 1.0);
  o_color = vec4(u_color.rgb * (1.0 + 0.25 * u_focus), u_color.a * coverage);
}
