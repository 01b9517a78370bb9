#version 330 core
// The ray map of foveated rendering: at each pixel of the distorted target, the undistorted
// position in normalised device coordinates that the screen grid interpolates there. The
// volume pass reads it in place of drawing the grid's cells block by block.
in vec2 v_ndc;
out vec4 o_ray;

void main() {
  o_ray = vec4(v_ndc, 0.0, 1.0);
}
