#version 330 core
// The three corners of a DVID slice in voxel coordinates; the geometry stage places them.
in vec3 a_pos;

void main() {
  gl_Position = vec4(a_pos, 1.0);
}
