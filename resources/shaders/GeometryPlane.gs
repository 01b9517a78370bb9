#version 330 core
// Completes a triangle of three plane corners A, B, C (A and B along the plane's first side,
// A and C along its second) to the parallelogram with the fourth corner B + C - A, textured
// with A at (0, 0), B at (1, 0), C at (0, 1).
layout(triangles) in;
layout(triangle_strip, max_vertices = 4) out;

uniform mat4 u_WV;
uniform mat4 u_P;
out vec2 v_uv;

void Emit(vec3 p, vec2 uv) {
  v_uv = uv;
  gl_Position = u_P * u_WV * vec4(p, 1.0);
  EmitVertex();
}

void main() {
  vec3 a = gl_in[0].gl_Position.xyz;
  vec3 b = gl_in[1].gl_Position.xyz;
  vec3 c = gl_in[2].gl_Position.xyz;
  Emit(a, vec2(0.0, 0.0));
  Emit(b, vec2(1.0, 0.0));
  Emit(c, vec2(0.0, 1.0));
  Emit(b + c - a, vec2(1.0, 1.0));
  EndPrimitive();
}
