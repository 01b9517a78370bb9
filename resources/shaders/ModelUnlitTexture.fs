#version 330 core
// Models whose light is baked into their texture.
in vec3 v_worldPos;
in vec3 v_normal;
in vec2 v_uv;
in vec2 v_uv2;
in vec4 v_color;

uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform float u_fullyLit;

out vec4 fragColor;

// Sky light everywhere, sun light on the faces that look at the sun; fully lit models take
// their colour as it is.
vec3 Light() {
  float len = length(v_normal);
  float facing = len > 0.0 ? max(dot(v_normal / len, normalize(u_sunDirection)), 0.0) : 1.0;
  return mix(u_skyLuminance + u_sunLuminance * facing, vec3(1.0), u_fullyLit);
}

uniform sampler2D u_texture;

void main() {
  fragColor = texture(u_texture, v_uv) * v_color;
}
