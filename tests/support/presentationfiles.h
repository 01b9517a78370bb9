// Test helpers: presentations made at test time (narrations of synthetic recordings, written
// to a file in the presentation format) and a presentation left playing for tests that need
// the manager in its playing state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <vector>

#include "datalibraries/presentationfile.h"
#include "platform/csharpcallback.h"

class Core;
class PresentationManager;

namespace OvTest {

// A recording of frames (float64 time, int32 length, records), as the narration player reads it.
class NarrationFrames {
 public:
  NarrationFrames& Frame(double time, const std::string& records = "");
  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

// A presentation's narration named `name` of `seconds` over the given recording.
PresentationFile::Narration TestNarration(const std::string& name, int32_t seconds,
                                          const NarrationFrames& frames);

// Writes the presentation to `path` (as given), replacing it.
void WritePresentation(const std::filesystem::path& path, const PresentationFile& presentation);

// Adds a first narration that lasts an hour to `presentation`, writes it into `folder` and
// plays it by path: the manager is playing and so is the narration player. Returns the
// file's path.
std::filesystem::path StartLongPresentation(Core& core, const std::filesystem::path& folder,
                                            PresentationFile presentation = PresentationFile());

// The manager's four host callbacks, installed for as long as the recorder lives: "play",
// "stop", "highlight" and "overview", in the order performed.
class PresentationCalls {
 public:
  explicit PresentationCalls(PresentationManager& manager);
  ~PresentationCalls();
  PresentationCalls(const PresentationCalls&) = delete;
  PresentationCalls& operator=(const PresentationCalls&) = delete;
  std::vector<std::string> calls;

 private:
  class Named : public CSharpCallback {
   public:
    Named(std::vector<std::string>& calls, const char* name) : m_calls(calls), m_name(name) {}
    void PerformVoidCallback() override { m_calls.push_back(m_name); }

   private:
    std::vector<std::string>& m_calls;
    const char* m_name;
  };
  PresentationManager& m_manager;
  Named m_play{calls, "play"}, m_stop{calls, "stop"}, m_highlight{calls, "highlight"},
      m_overview{calls, "overview"};
};

}  // namespace OvTest
