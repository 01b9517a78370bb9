#version 430
// The tablet's whiteboard: one invocation per canvas pixel, in 4 x 4 tiles. With u_clear 1
// every pixel becomes the blank canvas colour (opaque white); otherwise every pixel whose
// distance to the segment u_lineSegmentPoint1 - u_lineSegmentPoint2 is at most u_radius takes
// u_color (0..255 per channel). Pixel (x, y) is the texel of column x and row y.
layout(local_size_x = 4, local_size_y = 4) in;

layout(rgba8ui, binding = 0) uniform uimage2D u_canvas;

uniform ivec2 u_lineSegmentPoint1;
uniform ivec2 u_lineSegmentPoint2;
uniform float u_radius;
uniform ivec4 u_color;
uniform int u_clear;

void main() {
  ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
  if (u_clear == 1) {
    imageStore(u_canvas, pixel, uvec4(255u));
    return;
  }
  // Exact in integers (doubles for the products), so that a pixel at exactly the radius is
  // always inside: the nearest point is an end point unless the projection falls between.
  ivec2 a = u_lineSegmentPoint1;
  ivec2 ab = u_lineSegmentPoint2 - a;
  ivec2 ap = pixel - a;
  double along = double(ap.x) * double(ab.x) + double(ap.y) * double(ab.y);
  double length2 = double(ab.x) * double(ab.x) + double(ab.y) * double(ab.y);
  double r2 = double(u_radius) * double(u_radius);
  bool inside;
  if (along <= 0.0 || length2 == 0.0) {
    inside = double(ap.x) * double(ap.x) + double(ap.y) * double(ap.y) <= r2;
  } else if (along >= length2) {
    ivec2 bp = pixel - u_lineSegmentPoint2;
    inside = double(bp.x) * double(bp.x) + double(bp.y) * double(bp.y) <= r2;
  } else {
    double cross = double(ap.x) * double(ab.y) - double(ap.y) * double(ab.x);
    inside = cross * cross <= r2 * length2;
  }
  if (inside) imageStore(u_canvas, pixel, uvec4(clamp(u_color, 0, 255)));
}
