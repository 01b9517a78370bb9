#version 330 core
// One primitive of a line strip with adjacency: the segment from node 1 to node 2, with
// nodes 0 and 3 as neighbours. The first primitive also draws the segment 0-1 and the last
// one (u_lastPoint) the segment 2-3, so a stroke of n >= 4 nodes is drawn whole.
// u_brushMode 0 (Plane): a ribbon of width a_weight across the brush normal x the tangent.
// u_brushMode 1 (Cube): a square tube of side a_weight around the segment.
layout(lines_adjacency) in;
layout(triangle_strip, max_vertices = 60) out;

uniform mat4 u_WVP;
uniform int u_brushMode;
uniform int u_lastPoint;
in float v_weight[];
in vec3 v_normal[];
in vec4 v_color[];
out vec3 g_normal;
out vec3 g_position;
out vec4 g_color;

vec3 Across(vec3 normal, vec3 tangent) {
  vec3 side = cross(normal, tangent);
  if (length(side) < 1e-6) side = cross(vec3(0.0, 1.0, 0.0), tangent);
  if (length(side) < 1e-6) side = vec3(1.0, 0.0, 0.0);
  return normalize(side);
}

void Emit(vec3 p, vec3 n, vec4 color) {
  g_position = p;
  g_normal = n;
  g_color = color;
  gl_Position = u_WVP * vec4(p, 1.0);
  EmitVertex();
}

void Segment(int a, int b) {
  vec3 pa = gl_in[a].gl_Position.xyz;
  vec3 pb = gl_in[b].gl_Position.xyz;
  vec3 tangent = pb - pa;
  if (length(tangent) < 1e-9) return;
  tangent = normalize(tangent);
  vec3 sa = Across(v_normal[a], tangent) * 0.5;
  vec3 sb = Across(v_normal[b], tangent) * 0.5;
  if (u_brushMode == 0) {
    vec3 face = normalize(cross(tangent, sa));
    Emit(pa - sa * v_weight[a], face, v_color[a]);
    Emit(pa + sa * v_weight[a], face, v_color[a]);
    Emit(pb - sb * v_weight[b], face, v_color[b]);
    Emit(pb + sb * v_weight[b], face, v_color[b]);
    EndPrimitive();
    return;
  }
  // Four faces of a square tube.
  vec3 ua = normalize(cross(tangent, sa)) * 0.5;
  vec3 ub = normalize(cross(tangent, sb)) * 0.5;
  vec3 oa[5] = vec3[5](sa + ua, -sa + ua, -sa - ua, sa - ua, sa + ua);
  vec3 ob[5] = vec3[5](sb + ub, -sb + ub, -sb - ub, sb - ub, sb + ub);
  for (int k = 0; k < 4; ++k) {
    vec3 face = normalize(oa[k] + oa[k + 1]);
    Emit(pa + oa[k] * v_weight[a], face, v_color[a]);
    Emit(pa + oa[k + 1] * v_weight[a], face, v_color[a]);
    Emit(pb + ob[k] * v_weight[b], face, v_color[b]);
    Emit(pb + ob[k + 1] * v_weight[b], face, v_color[b]);
    EndPrimitive();
  }
}

void main() {
  if (gl_PrimitiveIDIn > u_lastPoint) return;
  if (gl_PrimitiveIDIn == 0) Segment(0, 1);
  Segment(1, 2);
  if (gl_PrimitiveIDIn == u_lastPoint) Segment(2, 3);
}
