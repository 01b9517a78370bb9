/*
 * Turns pending strokes into text and text back into strokes. On the way out, vertices the
 * renderer has not flushed yet are appended to one string, which is handed to the multiplayer
 * client and emptied. On the way in, the texts of the shared section are picked by slot, split
 * into groups and entries, and added to the same renderer, where each group's tag decides which
 * End closes it. Both directions rely on the renderer's flushed index to tell pending vertices
 * from finished ones.
 */
#include "geometryrenderer/usergeometrysync.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include <glm/glm.hpp>

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "printfunc.h"
#include "statesync/worldstate.h"

namespace {

constexpr int kSlots = 32;
constexpr int kUserGeometrySection = 6;

// Appends `value` with three decimals and "." whatever the locale.
void AppendFixed3(std::string& out, float value) {
  // The largest float has 39 digits before the point; with sign, point and three decimals that
  // makes 44 characters, so the conversion always fits and its error code needs no check. 1.5
  // becomes "1.500".
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed, 3);
  out.append(buffer, result.ptr);
}

void AppendInt(std::string& out, int value) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A whole field as a finite float or an int; locale-free.
bool ParseFloat(std::string_view field, float& value) {
  // The end pointer must match as well, or "1.5x" would pass as 1.5. An empty field fails in
  // from_chars, which does however accept "inf" and "nan", hence the finite test.
  const char* end = field.data() + field.size();
  const auto result = std::from_chars(field.data(), end, value);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool ParseInt(std::string_view field, int& value) {
  const char* end = field.data() + field.size();
  const auto result = std::from_chars(field.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

// Splits at `separator`, keeping empty pieces.
void Split(std::string_view text, char separator, std::vector<std::string_view>& pieces) {
  // There is always at least one piece, so back() is valid on the result: "a;b;" gives "a", "b"
  // and "", and an empty text gives one empty piece. The pieces are views into `text` and must not
  // outlive it.
  pieces.clear();
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool ParseVertex(std::string_view entry, glm::vec3& position, float& size, int (&colour)[4]) {
  std::vector<std::string_view> fields;
  Split(entry, ',', fields);
  // A trailing comma counts as a ninth, empty field and fails here. On any failure the outputs may
  // be partly written, so callers use them only when the result is true.
  if (fields.size() != 8) return false;
  for (int k = 0; k < 3; ++k)
    if (!ParseFloat(fields[size_t(k)], position[k])) return false;
  if (!ParseFloat(fields[3], size)) return false;
  for (int k = 0; k < 4; ++k)
    if (!ParseInt(fields[size_t(4 + k)], colour[k])) return false;
  return true;
}

}  // namespace

void UserGeometrySync::AppendPendingVertices(const char* tag) {
  GeometryRenderer* renderer = m_core ? m_core->GetGeometryRenderer() : nullptr;
  if (renderer) {
    const auto& vertices = renderer->GetVertices();
    // Reading does not advance the flushed index. The renderer's own End has to follow, or the
    // next call would write the same vertices again.
    for (size_t v = size_t(renderer->GetFlushedVertex()); v < vertices.size(); ++v) {
      const GeometryRenderer::Vertex& vertex = vertices[v];
      for (int k = 0; k < 3; ++k) {
        AppendFixed3(m_text, vertex.position[k]);
        m_text += ',';
      }
      AppendFixed3(m_text, vertex.size);
      for (int k = 0; k < 4; ++k) {
        m_text += ',';
        AppendInt(m_text, int(vertex.colour[k]));
      }
      m_text += ';';
    }
  }
  m_text += tag;
  m_text += ':';
}

void UserGeometrySync::Send() {
  MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  if (client && client->IsActiveState()) client->UpdateUserGeometry(m_text);
  // Emptied even when nothing was sent, so strokes drawn while the client is inactive do not pile
  // up and go out later.
  m_text.clear();
}

void UserGeometrySync::ApplyRemote() {
  if (!m_core || !m_core->GetMultiplayerClient() || !m_core->GetWorldState()) return;
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const int narrationState = narration ? narration->GetState() : 0;
  // Playback lets the texts through even when the client is neither connected nor paused.
  const bool playing = narrationState == 2 || narrationState == 3;
  const auto state = client->GetState();
  if (state != MultiplayerClient::State::Connected && state != MultiplayerClient::State::Paused &&
      !playing)
    return;
  std::vector<std::string> texts;
  try {
    m_core->GetWorldState()->ReadSection(kUserGeometrySection, texts);
  } catch (const std::exception& e) {
    PrintFunc(2, "Could not read the shared user geometry: %s\n", e.what());
    return;
  }
  const uint32_t slots = client->GetClientSlots();
  const int self = client->GetUserId();
  // Fewer texts than slots: those present are applied.
  for (int i = 0; i < kSlots && i < int(texts.size()); ++i) {
    const bool mine = playing && i == 0;
    // Bit i of `slots` marks slot i as taken. With slots 5 (binary 101) and self 0, slot 1 is
    // skipped and slot 2 applied. The limit of 32 slots keeps the shift within the 32-bit value.
    const bool other = i != self && (slots >> i & 1u) != 0;
    if (mine || other) Apply(texts[size_t(i)]);
  }
}

// Call it with nothing pending in the renderer: vertices already waiting there would be mixed into
// this text's strokes or dropped at the end.
void UserGeometrySync::Apply(std::string_view text) {
  GeometryRenderer* renderer = m_core ? m_core->GetGeometryRenderer() : nullptr;
  if (!renderer) return;
  std::vector<std::string_view> groups, items;
  Split(text, ':', groups);
  for (std::string_view group : groups) {
    Split(group, ';', items);
    // The last item of a group is its tag, so the loop stops one short. "A;B;l:" splits into the
    // groups "A;B;l" and "", the first giving entries A and B and tag "l", the second no entry and
    // an empty tag that matches nothing.
    for (size_t k = 0; k + 1 < items.size(); ++k) {
      glm::vec3 position;
      float size = 0.0f;
      int colour[4];
      if (!ParseVertex(items[k], position, size, colour)) {
        PrintFunc(2, "Bad vertex while parsing user geometry string.\n");
        PrintFuncNoLevel("File:%s\nline:%d\n", "sources/geometryrenderer/usergeometrysync", 118);
        // Leaves only the entry loop. The tag below is still handled, so the good vertices before
        // the bad one are closed as a shorter stroke.
        break;
      }
      renderer->AddVertex(position, size, colour[0], colour[1], colour[2], colour[3]);
    }
    const std::string_view tag = items.back();
    if (tag == "l")
      renderer->EndLines();
    else if (tag == "p")
      renderer->EndPoints();
    else if (tag == "c")
      renderer->EndCylinders();
    else if (tag == "s")
      renderer->EndSpheres();
  }
  // What no tag closed is dropped, so it never joins another user's strokes.
  const size_t flushed = size_t(renderer->GetFlushedVertex());
  if (renderer->GetVertices().size() > flushed) renderer->DropPendingVertices();
}
