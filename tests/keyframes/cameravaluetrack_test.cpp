// The camera-value track: its spline against an independent evaluation in numpy, the cut
// rule, hemisphere alignment, moves, insertion into a span, and its stored record (a short one
// leaves the track empty with a warning).
#include "keyframes/cameravaluetrack.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

// The axis is the same for each key frame and glm::rotate normalises it, so viewpoints built here
// differ in orientation only by the angle.
glm::mat4 CameraViewpoint(glm::vec3 position, float angle) {
  return glm::translate(glm::mat4(1.0f), position) *
         glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.3f, 0.2f, 0.9f));
}

// The script gets the key frames as the track itself reports them, so the two sides can differ
// only in how they choose a span and interpolate in it, not in how a matrix is split into position
// and rotation.
TEST(CameraValueTrack, SamplesMatchAnIndependentSpline) {
  CameraValueTrack track(nullptr);
  const struct {
    int time, hold;
    glm::vec3 position;
    float angle;
  } keys[] = {{0, 500, {0, 0, 0}, 0.0f},
              {1500, 200, {1, 2, 0.5f}, 0.6f},
              {3000, 0, {1.5f, -1, 2}, 1.4f},
              {4200, 0, {-2, 0.5f, 1}, 2.1f}};
  std::ostringstream script;
  script << "import numpy as np\nkeys=[";
  for (const auto& k : keys) {
    track.AddKeyFrame(k.time, k.hold, CameraViewpoint(k.position, k.angle));
    // The key just added is the latest one, so evaluating at its own time gives its pose with no
    // interpolation. The quaternion is written x, y, z, w, the order in which the samples are
    // compared below.
    const KeyFramePose p = track.Evaluate(k.time).pose;
    script << "(" << k.time << "," << k.hold << ",[" << p.position.x << "," << p.position.y << ","
           << p.position.z << "],[" << p.rotation.x << "," << p.rotation.y << "," << p.rotation.z
           << "," << p.rotation.w << "]),";
  }
  script.precision(9);
  // A centripetal Catmull-Rom spline: knots are spaced by the square root of the distance between
  // points. An end point equal to its neighbour is moved by 0.01, since a zero knot interval would
  // divide by zero. Quaternions are turned into one hemisphere, interpolated per component and
  // normalised. Movement starts when the hold ends: from the key at 0 with hold 500 to the one at
  // 1500, t = 1000 gives u = (1000 - 500) / (1500 - 500) = 0.5. With 100 ms or less between the
  // hold's end and the next key, the earlier pose stays.
  script << R"(]
def cr(p0,p1,p2,p3,u):
    p0,p1,p2,p3=[np.array(p,dtype=np.float64) for p in (p0,p1,p2,p3)]
    if np.all(p0==p1): p0=p0-0.01
    if np.all(p3==p2): p3=p3+0.01
    if np.all(p1==p2): return p1
    d=lambda a,b: np.sum((b-a)**2)**0.25
    s1=d(p0,p1); s2=s1+d(p1,p2); s3=s2+d(p2,p3); s=s1+u*(s2-s1)
    a1=((s1-s)*p0+s*p1)/s1; a2=((s2-s)*p1+(s-s1)*p2)/(s2-s1); a3=((s3-s)*p2+(s-s2)*p3)/(s3-s2)
    b1=((s2-s)*a1+s*a2)/s2; b2=((s3-s)*a2+(s-s1)*a3)/(s3-s1)
    return ((s2-s)*b1+(s-s1)*b2)/(s2-s1)
def crq(q0,q1,q2,q3,u):
    r=np.array([cr([q0[i]],[q1[i]],[q2[i]],[q3[i]],u)[0] for i in range(4)])
    return r/np.linalg.norm(r)
def at(t):
    nxt=[i for i,k in enumerate(keys) if k[0]>t]
    if not nxt: return keys[-1][2],keys[-1][3]
    n=nxt[0]
    if n==0: return keys[0][2],keys[0][3]
    p=n-1; e=keys[p][0]+keys[p][1]
    if e==keys[n][0] or t<e or e+100>=keys[n][0]: return keys[p][2],keys[p][3]
    u=(t-e)/(keys[n][0]-e)
    q=[np.array(k[3]) for k in keys]
    P0=keys[p-1] if p>0 else keys[p]; P3=keys[n+1] if n+1<len(keys) else keys[n]
    q1=q[p]; q2=q[n]; q0=np.array(P0[3]); q3=np.array(P3[3])
    if np.dot(q2,q1)<0: q2=-q2
    if np.dot(q0,q1)<0: q0=-q0
    if np.dot(q3,q2)<0: q3=-q3
    return cr(P0[2],keys[p][2],keys[n][2],P3[2],u), crq(q0,q1,q2,q3,u)
for t in range(0,5000,50):
    pos,rot=at(t)
    print(t,*['%.9f'%v for v in list(pos)+list(rot)])
)";
  OvTest::TempDir dir;
  const std::string file = (dir.Path() / "spline.py").string();
  OvTest::WriteFile(file, script.str());
  std::string out;
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 " + OvTest::ShellQuote(file), &out), 0) << out;
  std::istringstream lines(out);
  int samples = 0, t = 0;
  float v[7];
  // Reading stops at the first line that is not eight numbers, so cut-off output shows up only in
  // the sample count checked after the loop.
  while (lines >> t >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6]) {
    const KeyFramePose p = track.Evaluate(t).pose;
    const float ours[7] = {p.position.x, p.position.y, p.position.z, p.rotation.x,
                           p.rotation.y, p.rotation.z, p.rotation.w};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(ours[i], v[i], 1e-5) << "t " << t << " #" << i;
    ++samples;
  }
  // Times 0 to 4950 in steps of 50. The 16 samples from 4200 on check that the last pose holds
  // after the last key frame.
  EXPECT_EQ(samples, 100);
}

TEST(CameraValueTrack, CutsHoldsAndHemispheres) {
  CameraValueTrack track(nullptr);
  // 80 ms after the hold: a cut, the first value holds until 1,080.
  track.AddKeyFrame(0, 1000, CameraViewpoint({0, 0, 0}, 0.0f));
  // The gap of 1080 - 1000 = 80 ms is under the 100 ms limit that the script above also uses, so
  // nothing is interpolated in it.
  track.AddKeyFrame(1080, 0, CameraViewpoint({1, 0, 0}, 0.0f));
  for (const int t : {0, 500, 1000, 1079})
    EXPECT_EQ(track.Evaluate(t).pose.position, glm::vec3(0.0f)) << t;
  EXPECT_EQ(track.Evaluate(1080).pose.position, glm::vec3(1, 0, 0));
  EXPECT_EQ(track.GetEndTime(), 1080);
  // A time within a key frame's hold gives that key's time and hold; one in the gap between spans
  // gives -1, -1.
  EXPECT_EQ(track.GetKeyFrameSpan(700), std::make_pair(0, 1000));
  EXPECT_EQ(track.GetKeyFrameSpan(1050), std::make_pair(-1, -1));

  // q and -q: the same orientation, so no turn on the way.
  CameraKeyFrame a, b;
  a.pose.rotation = glm::angleAxis(0.8f, glm::vec3(0, 0, 1));
  b.pose.rotation = -a.pose.rotation;
  b.pose.position = glm::vec3(1.0f);
  for (const float t : {0.25f, 0.5f, 0.75f}) {
    // Without the sign alignment the components would cancel near the middle, leaving nothing
    // meaningful to normalise. The absolute dot product accepts either sign of the result, as both
    // stand for the same orientation.
    const glm::quat q = KeyFrames::InterpolatePosePair(0, a, 1, b, t, a, b).pose.rotation;
    EXPECT_NEAR(std::abs(glm::dot(q, a.pose.rotation)), 1.0f, 1e-5f) << t;
  }
}

TEST(CameraValueTrack, MovesNeverPassANeighbourAndAddsFillSpans) {
  CameraValueTrack track(nullptr);
  track.AddKeyFrame(0, 500, CameraViewpoint({0, 0, 0}, 0.0f));
  track.AddKeyFrame(1000, 500, CameraViewpoint({1, 0, 0}, 0.0f));
  track.AddKeyFrame(3000, 0, CameraViewpoint({2, 0, 0}, 0.0f));
  // The arguments are a time inside the span to move, the new start and the new hold. Here 2600 +
  // 500 = 3100 would run over the key at 3000; the next move would start inside the first span, 0
  // to 500. After that come a time that no key covers and a negative start. Each refusal leaves
  // the set untouched.
  EXPECT_FALSE(track.MoveKeyFrame(1000, 2600, 500));
  EXPECT_FALSE(track.MoveKeyFrame(1000, 400, 100));
  EXPECT_FALSE(track.MoveKeyFrame(-1, 2000, 0));
  EXPECT_FALSE(track.MoveKeyFrame(1000, -5, 0));
  EXPECT_EQ(track.GetKeyFrameTimes(), (std::map<int, int>{{0, 500}, {1000, 500}, {3000, 0}}));
  // 1200 lies in the span 1000 to 1500, and the new end, 2400 + 500 = 2900, still clears the key
  // at 3000. The pose travels with the key.
  EXPECT_TRUE(track.MoveKeyFrame(1200, 2400, 500));  // from inside the span
  EXPECT_EQ(track.GetKeyFrameTimes(), (std::map<int, int>{{0, 500}, {2400, 500}, {3000, 0}}));
  EXPECT_EQ(track.Evaluate(2400).pose.position, glm::vec3(1, 0, 0));

  // Adding inside a span replaces that key frame's value, keeping its time and hold.
  CameraValueTrack spans(nullptr);
  spans.AddKeyFrame(1000, 500, CameraViewpoint({1, 0, 0}, 0.0f));
  spans.AddKeyFrame(1200, 100, CameraViewpoint({5, 0, 0}, 0.0f));
  EXPECT_EQ(spans.GetKeyFrameTimes(), (std::map<int, int>{{1000, 500}}));
  EXPECT_EQ(spans.Evaluate(1000).pose.position, glm::vec3(5, 0, 0));
  // Deletion also finds its key by any time in the span: 1300 removes the one at 1000.
  spans.DeleteKeyFrame(1300);
  EXPECT_TRUE(spans.GetKeyFrameTimes().empty());
}

// A stored record may hold any two ints as a key frame's time and hold: their sum is no
// overflow, the end time is held at int's range, and nothing moves past it.
TEST(CameraValueTrack, SpansReachingPastIntEndAtItsLimit) {
  std::map<int, CameraKeyFrame> keys;
  keys[0].hold = 10;
  // The end would be 995 past INT_MAX, so code that adds time and hold has to do it in a wider
  // type or clamp first.
  keys[INT_MAX - 5].hold = 1000;
  keys[INT_MAX - 5].pose.position = glm::vec3(7, 0, 0);
  // Locals are destroyed in reverse order: the track goes first, then the database it was given,
  // then the folder holding the files.
  OvTest::TempDir folder;
  ProjectIO::DBAccessor db;
  ASSERT_TRUE(OvTest::OpenNewDB(db, folder.Path() / "db"));
  db.Put(db.ExperimentKey("cameraValueTrack"), CameraValueTrack::Encode(keys));
  CameraValueTrack track(nullptr);
  track.InjectDB(db);
  EXPECT_EQ(track.GetEndTime(), INT_MAX);
  // Only the end time is clamped; the hold is reported as stored, 1000.
  EXPECT_EQ(track.GetKeyFrameSpan(INT_MAX), std::make_pair(INT_MAX - 5, 1000));
  EXPECT_EQ(track.Evaluate(INT_MAX).pose.position, glm::vec3(7, 0, 0));
  // A sum wrapped to a negative number would seem to end before the neighbour and let this move
  // through.
  EXPECT_FALSE(track.MoveKeyFrame(0, INT_MAX - 500, 1000)) << "it would reach the next one";
  // The last key has no neighbour to reach, so even the largest hold is accepted and the end stays
  // at the limit.
  EXPECT_TRUE(track.MoveKeyFrame(INT_MAX, INT_MAX - 5, INT_MAX));
  EXPECT_EQ(track.GetEndTime(), INT_MAX);
}

TEST(CameraValueTrack, RecordsRoundTripAndDamageIsReported) {
  std::map<int, CameraKeyFrame> keys;
  keys[0].pose.position = glm::vec3(1, 2, 3);
  keys[250].hold = 40;
  keys[250].pose.rotation = glm::angleAxis(1.0f, glm::vec3(0, 1, 0));
  const std::string bytes = CameraValueTrack::Encode(keys);
  // Four leading bytes, then 72 for each key frame. A change to this size would make records
  // already stored unreadable.
  ASSERT_EQ(bytes.size(), 4u + 2u * 72u);
  const auto back = CameraValueTrack::Decode(bytes);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at(0).pose.position, glm::vec3(1, 2, 3));
  EXPECT_EQ(back.at(250).hold, 40);
  // Compared exactly: the rotation must come back without rounding or renormalising.
  EXPECT_EQ(back.at(250).pose.rotation, keys[250].pose.rotation);
  // The leading four bytes alone, all zero, are a valid empty set and not damage, unlike the
  // record below whose last entry is three bytes short.
  EXPECT_TRUE(CameraValueTrack::Decode(std::string(4, '\0')).empty());
  EXPECT_THROW(CameraValueTrack::Decode(bytes.substr(0, bytes.size() - 3)), std::runtime_error);

  // Through the project database: a short record leaves the track empty and the record as
  // it was.
  OvTest::TempDir dir;
  ProjectIO::DBAccessor db;
  ASSERT_TRUE(OvTest::OpenNewDB(db, dir.Path() / "db"));
  const std::string key = db.GetCurrentExperiment() + "::cameraValueTrack";
  // Ten bytes end six bytes into the first entry.
  db.Put(key, bytes.substr(0, 10));
  CameraValueTrack track(nullptr);
  // The capture has to exist before the track loads, as the warning is logged during InjectDB.
  OvTest::LogCapture log;
  track.InjectDB(db);
  EXPECT_TRUE(track.GetKeyFrameTimes().empty());
  EXPECT_NE(log.Text().find("W: Key frames under " + key + " could not be read: "),
            std::string::npos)
      << log.Text();
  std::string stored;
  // Loading must not write back the empty set, or the damaged bytes would be lost before anyone
  // edits.
  ASSERT_TRUE(db.Get(key, stored));
  EXPECT_EQ(stored, bytes.substr(0, 10));
  // The next edit writes the whole set again.
  track.AddKeyFrame(7, 0, glm::mat4(1.0f));
  // AddKeyFrame stores at once, with no separate save. The set holds one key because none came
  // from the short record, which is now replaced.
  ASSERT_TRUE(db.Get(key, stored));
  EXPECT_EQ(CameraValueTrack::Decode(stored).size(), 1u);
}

}  // namespace
