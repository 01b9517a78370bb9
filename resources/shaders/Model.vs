#version 330 core
// Models of the scene (furniture, props, the instanced spheres), always drawn instanced: the
// model matrix of each instance is four texels of u_model_matrix_tbo (its columns) and its
// colour one texel of u_color_tbo. Normals arrive as signed bytes, not normalised.
in vec3 a_pos;
in vec3 a_normal;
in vec2 a_uv;
in vec2 a_uv2;

uniform mat4 u_VP;
uniform samplerBuffer u_model_matrix_tbo;
uniform samplerBuffer u_color_tbo;

out vec3 v_worldPos;
out vec3 v_normal;
out vec2 v_uv;
out vec2 v_uv2;
out vec4 v_color;

void main() {
  int base = gl_InstanceID * 4;
  mat4 model = mat4(texelFetch(u_model_matrix_tbo, base), texelFetch(u_model_matrix_tbo, base + 1),
                    texelFetch(u_model_matrix_tbo, base + 2), texelFetch(u_model_matrix_tbo, base + 3));
  vec4 world = model * vec4(a_pos, 1.0);
  v_worldPos = world.xyz;
  v_normal = mat3(model) * (a_normal / 127.0);
  v_uv = a_uv;
  v_uv2 = a_uv2;
  v_color = texelFetch(u_color_tbo, gl_InstanceID);
  gl_Position = u_VP * world;
}
