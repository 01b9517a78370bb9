#include "foundation/voxels/octreeview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "qfframework/qfvr/qfcamera.h"

namespace {

const Box kUnit{glm::vec3(-1.0f), glm::vec3(1.0f)};

// A view from (0, 0, 3) looking at the unit box, 64^3 blocks.
OctreeView LookingAtTheBox() {
  QF::Camera camera;
  camera.SetPosition(glm::vec3(0, 0, 3));
  camera.SetViewDirection(glm::vec3(0, 0, -1));
  camera.SetUpVector(glm::vec3(0, 1, 0));
  camera.SetNearFar(0.1f, 100.0f);
  camera.Update();
  OctreeView view;
  view.viewStored = true;
  view.frustum = Frustum(camera.GetProjectionMatrix() * camera.GetViewMatrix());
  view.eyeInVolume = glm::vec3(0, 0, 3);
  view.blockSize = glm::ivec3(64);
  return view;
}

TEST(OctreeView, ProjectedResolutionAndTheRefinementThreshold) {
  OctreeView view = LookingAtTheBox();
  // Two units away, the box's extent 2 spans 90 degrees: 64 voxels over pi/4 radians.
  EXPECT_NEAR(GetProjectedResolution(view, kUnit), 256.0f / float(M_PI), 1e-4f);
  struct Case {
    float blockStop, lodScale;
    glm::vec3 eye;
    bool refines;
  } cases[] = {
      {1.0f, 82.0f, {0, 0, 3}, true},
      {1.0f, 81.0f, {0, 0, 3}, false},
      {0.5f, 164.0f, {0, 0, 3}, true},
      // An eye inside the box always refines, whatever the threshold.
      {0.1f, 1.0f, {0.2f, 0.1f, 0.5f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lodScale);
    view.blockStop = c.blockStop;
    view.lodScale = c.lodScale;
    view.eyeInVolume = c.eye;
    EXPECT_EQ(NeedsRefinement(view, kUnit), c.refines);
  }
  view.eyeInVolume = glm::vec3(0.2f, 0.1f, 0.5f);
  EXPECT_EQ(GetProjectedResolution(view, kUnit), 0.0f);
}

TEST(OctreeView, TheFrustumCutPlanesAndTheStoredFlagGate) {
  OctreeView view = LookingAtTheBox();
  view.lodScale = 1000.0f;
  EXPECT_TRUE(NeedsRefinement(view, kUnit));
  // Behind the eye.
  EXPECT_FALSE(NeedsRefinement(view, Box{glm::vec3(-1, -1, 4), glm::vec3(1, 1, 6)}));
  // Until a camera was stored no box passes the frustum.
  view.viewStored = false;
  EXPECT_FALSE(NeedsRefinement(view, kUnit));
  view.viewStored = true;
  view.cutPlanes = {glm::vec4(0, 0, 1, -2)};
  EXPECT_FALSE(NeedsRefinement(view, kUnit));
  // Forced full resolution refines everything; a fixed level takes what survives the planes.
  view.forceHighRes = true;
  EXPECT_TRUE(NeedsRefinement(view, kUnit));
  view.forceHighRes = false;
  view.resolutionMode = 1;
  view.viewStored = false;
  EXPECT_FALSE(NeedsRefinement(view, kUnit));
  view.cutPlanes.clear();
  EXPECT_TRUE(NeedsRefinement(view, kUnit));
  view.roiActive = true;
  view.roiMin = glm::vec3(1);
  view.roiMax = glm::vec3(2);
  EXPECT_FALSE(NeedsRefinement(view, kUnit));
}

TEST(OctreeView, CutPlanesAndTheRegionOfInterest) {
  const glm::vec4 plane(1, 0, 0, -5);
  struct Case {
    float maxX;
    bool cut;
  } planeCases[] = {{4.99f, true}, {5.0f, false}, {6.0f, false}};
  for (const Case& c : planeCases) {
    SCOPED_TRACE(c.maxX);
    EXPECT_EQ(IsBoxCutAway(Box{glm::vec3(0), glm::vec3(c.maxX, 1, 1)}, plane), c.cut);
  }
  EXPECT_TRUE(IsBoxCutAway(kUnit, glm::vec4(std::nanf(""), 0, 0, 0)));

  OctreeView view;
  view.roiMin = glm::vec3(0);
  view.roiMax = glm::vec3(1);
  struct RoiCase {
    const char* name;
    Box box;
    bool meets;
  } roiCases[] = {
      {"inside", {glm::vec3(0.2f), glm::vec3(0.4f)}, true},
      {"touching a face", {glm::vec3(1, 0, 0), glm::vec3(2, 1, 1)}, false},
      {"touching the far face", {glm::vec3(-1, 0, 0), glm::vec3(0, 1, 1)}, false},
      {"overlapping a corner", {glm::vec3(0.9f), glm::vec3(1.5f)}, true},
      {"beside on y", {glm::vec3(0, 1.5f, 0), glm::vec3(1, 2, 1)}, false},
  };
  for (const RoiCase& c : roiCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BoxMeetsRoi(view, c.box), c.meets);
  }
}

TEST(OctreeView, ADroppedReadLeavesTheCountOfItsOwnUpdateOnly) {
  auto state = std::make_shared<OctreeViewState>();
  const uint64_t first = state->BeginUpdate();
  state->Publish();  // a default view: nothing refines
  state->AddMissing(2);
  OctreeReadPredicate dropped{state, 5, kUnit, first};
  EXPECT_FALSE(dropped());
  EXPECT_EQ(state->GetMissing(), 1);
  EXPECT_FALSE(dropped());
  EXPECT_FALSE(dropped());
  EXPECT_EQ(state->GetMissing(), 0);  // never below 0

  // A read asked for by an earlier update does not change the new update's count.
  const uint64_t second = state->BeginUpdate();
  EXPECT_NE(second, first);
  state->AddMissing(1);
  EXPECT_FALSE(dropped());
  EXPECT_EQ(state->GetMissing(), 1);

  // A wanted read goes on and keeps the count; a closed state drops everything.
  OctreeView forced;
  forced.forceHighRes = true;
  state->ViewToFill() = forced;
  state->Publish();
  OctreeReadPredicate wanted{state, 5, kUnit, second};
  EXPECT_FALSE(wanted());  // forced: the draw list is empty
  EXPECT_EQ(state->GetMissing(), 0);
  forced.drawListEmpty = false;
  forced.firstDrawID = 5;
  state->ViewToFill() = forced;
  state->Publish();
  state->AddMissing(1);
  EXPECT_TRUE(wanted());
  EXPECT_EQ(state->GetMissing(), 1);
  state->Close();
  EXPECT_FALSE(wanted());
}

TEST(OctreeView, ForcedReadsFollowTheDrawList) {
  auto state = std::make_shared<OctreeViewState>();
  const uint64_t generation = state->BeginUpdate();
  OctreeView& view = state->ViewToFill();
  view.forceHighRes = true;
  view.drawListEmpty = false;
  view.firstDrawID = 9;
  view.drawnBlockIDs = {2, 4, 7};
  struct Case {
    int block;
    bool firstHasData;
    bool read;
  } cases[] = {
      {9, false, true},   // the head of the list itself
      {3, false, false},  // waits for the head
      {3, true, true},    // the head is on the card: the next may come
      {4, true, false},   // already drawn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    state->ViewToFill() = view;
    state->ViewToFill().firstDrawHasData = c.firstHasData;
    state->Publish();
    EXPECT_EQ((OctreeReadPredicate{state, c.block, kUnit, generation})(), c.read);
  }
}

}  // namespace
