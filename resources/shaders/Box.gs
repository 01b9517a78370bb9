#version 330 core
// A box is the cube [-1,1]^3 under its matrix: six faces of four corners each.
layout(points) in;
layout(triangle_strip, max_vertices = 24) out;

uniform mat4 u_W;
uniform mat4 u_WV;
uniform mat4 u_P;
in mat4 v_box[];
in vec4 v_color[];
flat out vec3 g_normal;
flat out vec4 g_color;

void main() {
  mat4 box = v_box[0];
  mat3 toWorld = mat3(u_W) * mat3(box);
  for (int axis = 0; axis < 3; ++axis) {
    for (int s = 0; s < 2; ++s) {
      vec3 n = vec3(0.0);
      n[axis] = s == 0 ? -1.0 : 1.0;
      vec3 u = vec3(0.0);
      u[(axis + 1) % 3] = 1.0;
      vec3 v = vec3(0.0);
      v[(axis + 2) % 3] = 1.0;
      vec3 worldNormal = normalize(transpose(inverse(toWorld)) * n);
      for (int k = 0; k < 4; ++k) {
        vec3 corner = n + ((k & 1) != 0 ? u : -u) + ((k & 2) != 0 ? v : -v);
        g_normal = worldNormal;
        g_color = v_color[0] / 255.0;
        gl_Position = u_P * u_WV * box * vec4(corner, 1.0);
        EmitVertex();
      }
      EndPrimitive();
    }
  }
}
