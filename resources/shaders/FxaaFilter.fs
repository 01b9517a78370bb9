#version 330 core
// Fast approximate anti-aliasing: blurs along the local edge direction, found from the
// luma of the diagonal neighbours.

uniform sampler2D u_filterTexture;
uniform vec3 u_inverseFilterTextureSize;  // 1 / width, 1 / height, 0
uniform float u_fxaaSpanMax;              // longest blur, in texels
uniform float u_fxaaReduceMin;
uniform float u_fxaaReduceMul;

in vec2 v_uv;

out vec4 o_color;

const vec3 kLuma = vec3(0.299, 0.587, 0.114);

vec3 Sample(vec2 uv) {
  return texture(u_filterTexture, uv).rgb;
}

void main() {
  vec2 texel = u_inverseFilterTextureSize.xy;
  vec4 centre = texture(u_filterTexture, v_uv);
  float lumaM = dot(centre.rgb, kLuma);
  float lumaNW = dot(Sample(v_uv + vec2(-1.0, -1.0) * texel), kLuma);
  float lumaNE = dot(Sample(v_uv + vec2(1.0, -1.0) * texel), kLuma);
  float lumaSW = dot(Sample(v_uv + vec2(-1.0, 1.0) * texel), kLuma);
  float lumaSE = dot(Sample(v_uv + vec2(1.0, 1.0) * texel), kLuma);

  // The direction across which luma changes least: along the edge.
  vec2 direction = vec2(-((lumaNW + lumaNE) - (lumaSW + lumaSE)),
                        (lumaNW + lumaSW) - (lumaNE + lumaSE));
  float reduce = max((lumaNW + lumaNE + lumaSW + lumaSE) * 0.25 * u_fxaaReduceMul,
                     u_fxaaReduceMin);
  float scale = 1.0 / (min(abs(direction.x), abs(direction.y)) + reduce);
  direction = clamp(direction * scale, vec2(-u_fxaaSpanMax), vec2(u_fxaaSpanMax)) * texel;

  vec3 twoTap = 0.5 * (Sample(v_uv + direction * (1.0 / 3.0 - 0.5)) +
                       Sample(v_uv + direction * (2.0 / 3.0 - 0.5)));
  vec3 fourTap = twoTap * 0.5 + 0.25 * (Sample(v_uv + direction * -0.5) +
                                        Sample(v_uv + direction * 0.5));

  float lumaMin = min(lumaM, min(min(lumaNW, lumaNE), min(lumaSW, lumaSE)));
  float lumaMax = max(lumaM, max(max(lumaNW, lumaNE), max(lumaSW, lumaSE)));
  float lumaFour = dot(fourTap, kLuma);
  // The wider blend may reach past the edge into other colours; fall back to the narrow one.
  vec3 result = (lumaFour < lumaMin || lumaFour > lumaMax) ? twoTap : fourTap;
  o_color = vec4(result, centre.a);
}
