#version 330 core
// A segment becomes a lit tube between two skeleton vertices (a cone when their sizes differ),
// drawn as a strip facing the viewer.
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;

uniform mat4 u_WV;
uniform mat4 u_P;
in float v_weight[];
in vec4 v_color[];
out float g_across;
out vec3 g_viewPosition;
flat out vec3 g_side;
out vec4 g_color;

void main() {
  vec4 a = u_WV * gl_in[0].gl_Position;
  vec4 b = u_WV * gl_in[1].gl_Position;
  vec3 toEye = -0.5 * (a.xyz + b.xyz);
  vec3 side = cross(b.xyz - a.xyz, toEye);
  side = length(side) > 0.0 ? normalize(side) : vec3(1.0, 0.0, 0.0);
  for (int k = 0; k < 4; ++k) {
    int end = k >> 1;
    float across = (k & 1) != 0 ? 1.0 : -1.0;
    vec4 p = (end == 0 ? a : b) + vec4(side * across * v_weight[end], 0.0);
    g_across = across;
    g_viewPosition = p.xyz;
    g_side = side;
    g_color = v_color[end] / 255.0;
    gl_Position = u_P * p;
    EmitVertex();
  }
  EndPrimitive();
}
