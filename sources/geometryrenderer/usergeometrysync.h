// UserGeometrySync: shares the strokes users draw into Core's geometry renderer.
//
// While the local tools add lines, points, cylinders and spheres to Core's renderer they call
// the matching End here first, which writes the pending vertices and a tag into a compact
// text: groups of entries "x,y,z,size,r,g,b,a;" (three decimals, "." as decimal point in any
// locale) each closed by "l:", "p:", "c:" or "s:". Once a frame `Send` hands the text to the
// multiplayer client and empties it, and `ApplyRemote` replays the other users' texts (world
// state section 6, one per slot) into Core's renderer. Peer texts are outside input: a bad
// entry (wrong field count, not a number, not finite) is logged and the rest of its group
// skipped; nothing throws, and vertices still pending at a text's end are dropped so they
// never join another text's strokes.
// A recorder made without Core records only the tags (drawing code passes one where nothing
// is to be shared).
// Thread safety: the frame thread.
#pragma once

#include <string>
#include <string_view>

class Core;

class UserGeometrySync {
 public:
  explicit UserGeometrySync(Core* core = nullptr) : m_core(core) {}
  UserGeometrySync(const UserGeometrySync&) = delete;
  UserGeometrySync& operator=(const UserGeometrySync&) = delete;

  // Append the pending vertices of Core's renderer and the tag; called right before the
  // renderer's End of the same kind.
  void EndLines() { AppendPendingVertices("l"); }
  void EndPoints() { AppendPendingVertices("p"); }
  void EndCylinders() { AppendPendingVertices("c"); }
  void EndSpheres() { AppendPendingVertices("s"); }
  // Shares the text in an active client state (2, 3) and empties it in every state.
  void Send();
  // Replays the other users' texts, and slot 0 during narration playback.
  void ApplyRemote();
  // Replays one text into Core's renderer.
  void Apply(std::string_view text);

  const std::string& GetText() const { return m_text; }

 private:
  void AppendPendingVertices(const char* tag);

  Core* m_core;
  std::string m_text;
};
