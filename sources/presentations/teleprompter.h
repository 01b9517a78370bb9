// Teleprompter: the script panel a presenter reads from in the headset.
//
// The text of a script from the teleprompter script library is laid out by the GUI document
// "Teleprompter.xml" (a scroll window "ScrollingList" holding the text label
// "TeleprompterText"), rendered into a 600-pixel-wide frame buffer at 144 DPI and drawn as an
// upright quad 4/3 wide and 1 high centred on the teleprompter's position, turned towards the
// head. The text may scroll by itself at the scroll speed until the end of the text; in
// full-script mode the whole text goes into one tall texture (at most the GL's largest
// texture size) and the quad is 0.0025 high per pixel of it.
//
// Script texts must be UTF-8: a text that is not is shown empty, with one line on stderr.
// The process locale is never touched. An empty library shows a hint to add scripts.
// Settings: "teleprompterPosition" (read by `Init`, written back at destruction),
// "scrollSpeed" and "SingleScript" (read by `Init`), "teleprompterFontSize" (read by every
// `SetText`; 0 the largest font, 5 the smallest).
// While hidden, neither `PreDrawGUI` nor `Update` does anything; while a narration plays,
// `Update` does nothing (no reload, no scrolling, no quad).
// Ownership: Core owns it; it owns its document and frame buffer.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qffbo.h"

class Core;
class GUIElement;
class ScrollWindow;
class Label;

namespace QF {
class Texture;
}

class Teleprompter {
 public:
  explicit Teleprompter(Core* core);
  ~Teleprompter();
  Teleprompter(const Teleprompter&) = delete;
  Teleprompter& operator=(const Teleprompter&) = delete;

  // Loads the layout, sizes the frame buffer, reads the settings and shows the library's
  // first script (or the hint when there is none).
  void Init();

  // Shows the named script's text and makes it the current script.
  void SelectScript(const std::string& name);
  // Shows a plain text (no current script).
  void SetText(const std::string& text);
  // Selects the current script again (nothing while none is current).
  void ReloadCurrentScript();
  // The library's script names without the part from their last dot on.
  std::vector<std::string> GetScriptNames() const;
  const std::string& GetCurrentScriptName() const { return m_currentScriptName; }

  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  bool GetAutoScroll() const { return m_autoScroll; }
  void ToggleAutoScroll() { m_autoScroll = !m_autoScroll; }
  bool GetFullScript() const { return m_fullScript; }
  // The text is rebuilt at the next update.
  void SetFullScript(bool full) {
    m_fullScript = full;
    m_reloadNeeded = true;
  }
  float GetScrollSpeed() const { return m_scrollSpeed; }
  void SetScrollSpeed(float speed) { m_scrollSpeed = speed; }
  glm::vec3 GetPosition() const { return m_position; }
  void SetPosition(const glm::vec3& position) { m_position = position; }
  bool IsScrolledToEnd() const { return m_scrollOffset == m_endOffset; }
  void ResetScroll() { m_scrollOffset = 0.0f; }

  // Renders the document into the frame buffer (only while visible).
  void PreDrawGUI();
  // Reloads when asked or when the library changed, scrolls and adds the quad to Core's
  // geometry renderer (only while visible and no narration plays).
  void Update(float dt);

  // Readable state.
  float GetScrollOffset() const { return m_scrollOffset; }
  float GetEndOffset() const { return m_endOffset; }
  float GetFullScriptHeight() const { return m_fullScriptHeight; }
  const QF::FBO& GetFrameBuffer() const { return m_frameBuffer; }
  const std::shared_ptr<QF::Texture>& GetTexture() const { return m_texture; }
  GUIElement* GetDocument() const { return m_document.get(); }

 private:
  ScrollWindow* ScrollingList() const;
  Label* Text() const;
  void ShowFirstScriptOrHint();
  // The scroll offset at which a text of that scroll length ends.
  static float EndOffset(float internalLength);
  // The frame buffer height a full script of `height` pixels may have.
  static int ClampedHeight(float height);

  Core* m_core;
  QF::FBO m_frameBuffer;
  uint32_t m_savedFrameBuffer = 0;
  std::unique_ptr<GUIElement> m_document;
  std::string m_currentScriptName;
  std::shared_ptr<QF::Texture> m_texture;
  glm::vec3 m_position{0.0f};
  float m_scrollSpeed = 0.2f;
  float m_scrollOffset = 0.0f;
  float m_endOffset = 0.0f;
  bool m_autoScroll = false;
  bool m_visible = false;
  bool m_reloadNeeded = false;
  bool m_fullScript = false;
  // The whole text's height in pixels, as far as the frame buffer can hold it.
  float m_fullScriptHeight = 0.0f;
};
