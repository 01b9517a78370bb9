#version 330 core
in vec3 v_direction;
uniform samplerCube u_texture;
uniform float u_brightness;
out vec4 fragColor;

void main() {
  // The brightness is an exposure in stops: 0 shows the cube map as it is.
  fragColor = vec4(texture(u_texture, v_direction).rgb * exp2(u_brightness), 1.0);
}
