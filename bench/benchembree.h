// Embree 3 as the peer of the engine's collision queries: a scene of one triangle mesh whose
// every hit goes through `filter` (which rejects hits to have the traversal report the next
// one, so all hits along a ray are seen).
#pragma once

#include <embree3/rtcore.h>

#include <cstddef>

namespace OvBench {

// Shares the caller's arrays (three floats per vertex, three 32-bit indices per triangle),
// which must outlive the scene.
inline RTCScene EmbreeMeshScene(RTCDevice device, const float* vertices, size_t floatCount,
                                const void* indices, size_t indexCount,
                                RTCFilterFunctionN filter) {
  RTCScene scene = rtcNewScene(device);
  RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices, 0,
                             12, floatCount / 3);
  rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, indices, 0, 12,
                             indexCount / 3);
  rtcSetGeometryIntersectFilterFunction(geometry, filter);
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(scene, geometry);
  rtcReleaseGeometry(geometry);
  rtcCommitScene(scene);
  return scene;
}

}  // namespace OvBench
