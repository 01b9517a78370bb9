// KeyFrameToolMenuHandler: the key-frame tool's menu ("KeyFrameToolMenu.xml"): a zoomable
// timeline with one bar per key frame of the user track (1) and a band for each spin between
// key frames, a cursor at the current time, the hold slider of the key frame under the
// cursor, previous/next, delete, delete all, preview and video export buttons, the move-mode
// check box and the spin buttons (about x, y, z either way, or the rotation handle's axis).
// Scrubbing the timeline sets the time (whole 100 ms, at most 100 s past the last key frame).
// While a video of the key frames is made, a line ("capture_progress_label") shows how far it
// is, and only its cancel and the zoom are taken: the film's key frames and time stay.
//
// Key-frame data lives in the KeyFrameManager; both hands' menus follow its two dirty flags
// (first: the right hand's menu): an action sets both, each menu clears its own after it
// rebuilt its bars. Bars are rebuilt only when the timeline rebuilt its ticks, this hand's
// flag is set or the time changed; buttons, labels and the cursor follow every frame. The
// cursor's two materials (static on a key frame, pulsing between them) are made once.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>

#include "toolchain/toolmenuhandler.h"

class KeyFrameManager;
class KeyFrameToolLogic;
class ITrack;
class Timeline;
namespace QF {
class Material;
}

class KeyFrameToolMenuHandler : public ToolMenuHandler {
 public:
  explicit KeyFrameToolMenuHandler(Tool* tool);
  ~KeyFrameToolMenuHandler() override;

  // "KeyFrameToolMenu.xml", its zoom, scrub callback and bars.
  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  // The timeline's refresh, every frame.
  void Update(float seconds) override;

  // The cursor, button states, labels and spin buttons; the bars when needed.
  void RefreshTimeline();
  // Replaces the bars and bands when the timeline asks for it, this hand's dirty flag is set
  // or `force`; the timeline's length is `total` in any case.
  void RebuildTimeline(int total, bool force);
  // Stores the hand's zoom and widens the timeline and its scroll window by it.
  void SetTimelineZoom(float zoom, bool right);
  // The bar of a key frame (and the contrasting frame behind it when current).
  void AddKeyFrameItem(GUIElement* timeline, int start, int hold, bool current, int number);
  // The band of a spin from `from` (the previous key frame's hold end) to `to`.
  void AddRotationItem(GUIElement* timeline, int from, int to);
  // The timeline's scrub: queued for the frame thread's next task run.
  void OnTimelineScrub(int time);
  // The scrub's work: `time` down to whole 100 ms, at most 100 s past the last key frame.
  void ApplyScrub(int time);
  // Starts the video of the key frames, or cancels the one running.
  void ToggleVideoExport();

 private:
  bool IsRight() const;
  KeyFrameManager* Manager() const;
  std::shared_ptr<ITrack> UserTrack() const;
  KeyFrameToolLogic* Logic() const;
  GUIElement* Element(const char* name) const;
  Timeline* TimelineElement() const;
  bool OwnDirtyFlag() const;
  void SetColor(GUIElement* element, const char* variable) const;
  void SetLabel(const char* name, const std::string& text) const;
  void SetSpin(const std::string& axis, bool checked);
  void Dirty() const;

  std::unique_ptr<GUIElement> m_rotationTemplate;
  std::shared_ptr<QF::Material> m_eventMaterial;
  std::shared_ptr<QF::Material> m_cursorStatic;
  std::shared_ptr<QF::Material> m_cursorPulsing;
  // The handler outlives nothing it posts: a scrub queued before it went is dropped.
  std::shared_ptr<KeyFrameToolMenuHandler*> m_self =
      std::make_shared<KeyFrameToolMenuHandler*>(this);
};
