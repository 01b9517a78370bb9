#version 330 core
// A point becomes a screen-aligned textured rectangle: u_textureTransform = (width, height,
// x, y) in texels, the rectangle is width x height texels of the vertex size each, and the
// texel (x, y), counted from the top left, sits on the vertex.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

uniform mat4 u_WV;
uniform mat4 u_P;
uniform vec4 u_textureTransform;
in float v_weight[];
out vec2 v_uv;

void main() {
  vec4 centre = u_WV * gl_in[0].gl_Position;
  vec2 size = u_textureTransform.xy;
  vec2 anchor = u_textureTransform.zw;
  float scale = v_weight[0];
  for (int k = 0; k < 4; ++k) {
    // Texel corner, y down from the top: bottom left, bottom right, top left, top right.
    vec2 texel = vec2((k & 1) != 0 ? size.x : 0.0, (k & 2) != 0 ? 0.0 : size.y);
    vec2 offset = vec2(texel.x - anchor.x, anchor.y - texel.y) * scale;
    v_uv = vec2(size.x > 0.0 ? texel.x / size.x : 0.0, size.y > 0.0 ? 1.0 - texel.y / size.y : 0.0);
    gl_Position = u_P * (centre + vec4(offset, 0.0, 0.0));
    EmitVertex();
  }
  EndPrimitive();
}
