#version 330 core
// A point becomes the square around a sphere of world radius its size, facing the viewer; the
// fragment stage traces the sphere inside it.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

uniform mat4 u_WV;
uniform mat4 u_P;
in float v_weight[];
in vec4 v_color[];
out vec2 g_offset;
flat out vec3 g_centre;
flat out float g_radius;
flat out vec4 g_color;

void main() {
  vec4 centre = u_WV * gl_in[0].gl_Position;
  float radius = v_weight[0];
  for (int k = 0; k < 4; ++k) {
    vec2 offset = vec2((k & 1) != 0 ? 1.0 : -1.0, (k & 2) != 0 ? 1.0 : -1.0);
    g_offset = offset;
    g_centre = centre.xyz;
    g_radius = radius;
    g_color = v_color[0] / 255.0;
    gl_Position = u_P * (centre + vec4(offset * radius, 0.0, 0.0));
    EmitVertex();
  }
  EndPrimitive();
}
