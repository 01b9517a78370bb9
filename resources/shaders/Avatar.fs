#version 330 core
// Avatars: the base colour texture, lit from the eye with a soft wrap; the normal texture
// only tilts the normal a little (it is in tangent space and the mesh carries no tangents).
in vec3 v_worldPos;
in vec3 v_normal;
in vec2 v_uv;

uniform sampler2D u_texture;
uniform sampler2D u_normalTexture;
uniform int u_useNormalTexture;
uniform vec3 u_eyePosition;

out vec4 fragColor;

void main() {
  vec4 base = texture(u_texture, v_uv);
  vec3 n = normalize(v_normal);
  if (u_useNormalTexture == 1) n = normalize(n + 0.2 * (texture(u_normalTexture, v_uv).xyz * 2.0 - 1.0));
  vec3 toEye = normalize(u_eyePosition - v_worldPos);
  float light = 0.35 + 0.65 * max(dot(n, toEye), 0.0);
  fragColor = vec4(base.rgb * light, base.a);
}
