// Records of the project database that the engine reads back when a project opens: the
// first byte chooses the camera key-frame track, the world-state key-frame track, the stored
// regions of interest (the rest is cut into "roiMeta" records of 28 bytes, the last one
// shorter), or the mesh review (JSON text). Each is stored in a scratch database and read as
// the engine reads it; the tracks are then evaluated, measured and edited around every key
// frame. A record that does not read leaves its owner empty (logged); anything else is a
// fault.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "foundation/roimanager/roimanager.h"
#include "fuzzsupport.h"
#include "keyframes/cameravaluetrack.h"
#include "keyframes/worldstatetrack.h"

namespace {

// Every time around each key frame and its hold's end, within int.
std::vector<int> TimesAround(const std::map<int, int>& times) {
  std::vector<int> out{0, INT_MIN, INT_MAX};
  for (const auto& [start, hold] : times) {
    const int64_t end = int64_t(start) + hold;
    for (int64_t t : {int64_t(start) - 1, int64_t(start), int64_t(start) + 1, end - 1, end,
                      end + 50, end + 101})
      if (t >= INT_MIN && t <= INT_MAX) out.push_back(int(t));
    if (out.size() > 256) break;
  }
  return out;
}

template <typename Track>
void Exercise(Track& track) {
  const std::map<int, int> times = track.GetKeyFrameTimes();
  track.GetEndTime();
  for (int t : TimesAround(times)) {
    track.Evaluate(t);
    track.GetKeyFrameSpan(t);
  }
  if (!times.empty()) {
    const auto& [start, hold] = *times.begin();
    track.MoveKeyFrame(start, start, hold);
    track.MoveKeyFrame(start, INT_MAX, hold);
    track.DeleteKeyFrame(start);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  if (size < 1) return 0;
  ProjectIO::DBAccessor& db = OvFuzz::EmptyDB();
  const std::string record(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      db.Put(db.ExperimentKey("cameraValueTrack"), record);
      CameraValueTrack track(nullptr);
      track.InjectDB(db);
      Exercise(track);
      break;
    }
    case 1: {
      db.Put(db.ExperimentKey("worldStateTrack"), record);
      WorldStateTrack track(nullptr);
      track.InjectDB(db);
      Exercise(track);
      break;
    }
    case 2: {
      for (size_t at = 0, n = 0; at < record.size() && n < 64; at += ROIManager::kRoiMetaSize, ++n)
        db.Put(db.ExperimentKey("roiMeta::" + std::to_string(n)),
               record.substr(at, ROIManager::kRoiMetaSize));
      ROIManager regions;
      regions.InjectDB(db);
      regions.GetRoiList();
      break;
    }
    default: {
      db.Put(db.ExperimentKey("meshReview"), record);
      Json::Value document;
      db.ReadJson(db.ExperimentKey("meshReview"), document);
      break;
    }
  }
  return 0;
}
