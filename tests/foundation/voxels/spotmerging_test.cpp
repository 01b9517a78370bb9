#include "foundation/voxels/spotmerging.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <glm/glm.hpp>

namespace {

std::vector<glm::vec3> Merge(float radius, const std::vector<glm::vec3>& input,
                             SpotDetector* detectorOut = nullptr) {
  SpotDetector local;
  SpotDetector& detector = detectorOut ? *detectorOut : local;
  detector.m_spotRadius = radius;
  return MergeSpots(detector, input);
}

TEST(SpotMerging, OverlapWeight) {
  EXPECT_FLOAT_EQ(SphereOverlap(1.0f, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(SphereOverlap(1.0f, 2.0f), 0.0f);
  EXPECT_FLOAT_EQ(SphereOverlap(1.0f, 3.0f), 0.0f);
  EXPECT_NEAR(SphereOverlap(1.0f, 1.0f), 0.185, 0.001);
  EXPECT_NEAR(SphereOverlap(1.0f, 1.6f), 0.029, 0.001);
  // Scale-free: only d / h matters.
  EXPECT_NEAR(SphereOverlap(2.5f, 2.5f), SphereOverlap(1.0f, 1.0f), 1e-5);
}

TEST(SpotMerging, Cases) {
  struct Case {
    const char* name;
    std::vector<glm::vec3> input;
    std::vector<glm::vec3> expected;
  };
  const glm::vec3 a(3.0f, -2.0f, 5.0f);
  const std::vector<Case> cases = {
      {"ten identical points give one", std::vector<glm::vec3>(10, a), {a}},
      {"2r apart stay two", {{0, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {2, 0, 0}}},
      {"r apart merge at the midpoint", {{0, 0, 0}, {1, 0, 0}}, {{0.5f, 0, 0}}},
      {"1.6r apart stay two", {{0, 0, 0}, {0, 1.6f, 0}}, {{0, 0, 0}, {0, 1.6f, 0}}},
      // Multiplicities weigh the mean: 3 at 0 and 1 at 1 give 0.25.
      {"weighted by multiplicity", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {{0.25f, 0, 0}}},
      // A chain links through its middle: 0-0.9 and 0.9-1.8 link, 0-1.8 does not.
      {"chains form one group", {{0, 0, 0}, {0.9f, 0, 0}, {1.8f, 0, 0}}, {{0.9f, 0, 0}}},
      {"sign of zero ignored", {{0.0f, 0, 0}, {-0.0f, 0, 0}}, {{0, 0, 0}}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    const auto got = Merge(1.0f, c.input);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(glm::length(got[i] - c.expected[i]), 0.0f, 1e-5f) << c.name << " point " << i;
  }
}

// Many spots with jittered candidate clouds: one point per spot, near its centre.
TEST(SpotMerging, ClustersOfCandidates) {
  std::vector<glm::vec3> input, centres;
  for (int s = 0; s < 200; ++s) {
    const glm::vec3 c(float(s % 20) * 10.0f, float(s / 20) * 10.0f, float(s % 7));
    centres.push_back(c);
    for (int k = 0; k < 6; ++k)
      input.push_back(c + 0.3f * glm::vec3(float(k % 2), float((k / 2) % 2), float(k % 3)) -
                      glm::vec3(0.15f));
  }
  std::reverse(input.begin(), input.end());
  const auto got = Merge(2.0f, input);
  ASSERT_EQ(got.size(), centres.size());
  for (const glm::vec3& c : centres) {
    float best = 1e9f;
    for (const glm::vec3& p : got) best = std::min(best, glm::length(p - c));
    EXPECT_LT(best, 0.3f);
  }
}

TEST(SpotMerging, ProgressEndsAtOne) {
  for (size_t n : {size_t(0), size_t(1), size_t(50)}) {
    SpotDetector detector;
    detector.m_progressBase = 0.6f;  // left over from an earlier run
    std::vector<glm::vec3> input;
    for (size_t i = 0; i < n; ++i) input.push_back(glm::vec3(float(i) * 5.0f, 0, 0));
    Merge(1.0f, input, &detector);
    EXPECT_FLOAT_EQ(GetMergeProgress(detector), 1.0f) << n;
  }
}

}  // namespace
