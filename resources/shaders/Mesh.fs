#version 330 core
in vec3 v_worldPos;
in vec3 v_setPos;
in vec3 v_normal;
in vec3 v_color;
in vec2 v_uv;
in float v_material;
in float v_painted;

uniform sampler3D u_texture;
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform float u_rimlight;
uniform float u_cutOffset;
uniform vec4 u_planeDirections[10];
uniform vec4 u_planePoints[10];
uniform int u_planeCount;
uniform vec3 u_eyePosition;
uniform vec4 u_color;
uniform float u_hasColor;
uniform float u_hasTexture;
uniform float u_texLuminanceOff;
uniform float u_specularOff;
uniform float u_mtlCount;

out vec4 o_color;

void main() {
  // Any triangle that touches a painted vertex is hidden.
  if (v_painted > 0.0) discard;
  for (int k = 0; k < u_planeCount && k < 10; ++k) {
    if (dot(v_setPos - u_planePoints[k].xyz, u_planeDirections[k].xyz) + u_cutOffset < 0.0)
      discard;
  }

  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;
  vec3 toEye = normalize(u_eyePosition - v_worldPos);

  vec3 base = u_hasColor > 0.5 ? v_color : u_color.rgb;
  vec3 texel = vec3(1.0);
  bool textured = u_hasTexture > 0.5;
  if (textured) {
    float layers = max(u_mtlCount, 1.0);
    texel = texture(u_texture, vec3(v_uv, (v_material + 0.5) / layers)).rgb;
    base *= texel;
  }

  vec3 light = u_skyLuminance + u_sunLuminance * max(dot(n, u_sunDirection), 0.0);
  vec3 lit = base * light;
  if (textured && u_texLuminanceOff > 0.5) lit = base;
  if (u_specularOff < 0.5) {
    vec3 h = normalize(u_sunDirection + toEye);
    lit += u_sunLuminance * 0.25 * pow(max(dot(n, h), 0.0), 32.0);
  }
  float rim = 1.0 - max(dot(n, toEye), 0.0);
  lit += vec3(u_rimlight * rim * rim);
  o_color = vec4(lit, u_color.a);
}
