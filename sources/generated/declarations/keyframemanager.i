/* `KeyFrameManager`: the key-frame time line (whole milliseconds) and its two tracks, track 0
 * the intro and track 1 the user's. A track reaches the host as a new holder of a share of it
 * (`ITrackPtr`, even for a track number without a track), which the host frees; the span of
 * the key frame under the time as a new `IntPair` (start, hold), (-1, -1) under none.
 */

%{
#include "keyframes/keyframemanager.h"
using ITrackPtr = std::shared_ptr<ITrack>;
%}

%nodefaultctor ITrackPtr;
class ITrackPtr {};

// The object serves one core: a null one is refused.
OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")

class KeyFrameManager {
 public:
  KeyFrameManager(Core *core);
  ~KeyFrameManager();

  void DeleteAllKeyFrames();
  void ResetCameraTransformation();
  void Update(float seconds);
  bool GetAreKeyFramesActive() const;
  bool GetIsCapturing() const;
  bool GetPlayIntroSequence() const;
  bool GetPlayKeyFrameSequence() const;
  bool GetShouldStartCapture() const;
  bool GetUsePrevCamera() const;
  int GetTime() const;
  int GetLastTime() const;
  int GetEndTime() const;
  int GetTotalTime() const;
  std::pair< bool,bool > GetAreMenusDirty() const;
  glm::vec3 GetRotationDirection() const;
  void DeleteCurrentKeyFrame(int track);
  std::pair< int,int > GetKeyFrameTime(int track) const;
  ITrackPtr GetKeyFrameTrack(int track) const;
  void SetAreKeyFramesActive(bool active);
  void SetPlayIntroSequence(bool play);
  void SetPlayKeyFrameSequence(bool play);
  void SetShouldStartCapture(bool start);
  void SetShowRotationHandle(bool show);
  void SetUsePrevCamera(bool use);
  void SetAreMenusDirty(bool first, bool second);
  void SetTime(int milliseconds, bool apply);
  void JumpTimeToKeyFrame(int track, bool forward);
  void SetTimeAndMoveKeyFrame(int track, int time);
  void SaveStrideAndFoveation(VoxelProject *project);
  void RecoverStrideAndFoveation(VoxelProject *project);
  void InjectDB(ProjectIO::DBAccessor db);

  %extend {
    // The total time the emptied time line starts with.
    int ResetUserKeyFrames() {
      $self->ResetUserKeyFrames();
      return $self->GetTotalTime();
    }
    // Whether a capture runs now.
    bool SetIsCapturing(bool capturing) {
      $self->SetIsCapturing(capturing);
      return $self->GetIsCapturing();
    }
  }
};

%clear Core *core;
