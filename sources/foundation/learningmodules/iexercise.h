// IExercise: one task of a learning module, as the run state drives it and presentation
// files carry it.
//
// The base keeps what every kind shares: the core of its run, the toolchain, prompt,
// explanation, points, the kind's record version, the run flags (started, completed,
// stopped) and the result record. `Init` prepares a run (each kind sets at least the core,
// the result's explanation, the prompt when the explanation is empty, and the possible
// points); `Reset` clears the flags and keeps the results, so a second run shows the first
// run's results until it overwrites them. The order of the virtual operations below is the
// order the host sees. The kinds are in exercisekinds.h.
// A new exercise has empty texts, 0 points, clear flags and results of "N/A" texts with 1
// possible point.
// Ownership: exercises are held through shared pointers made from the concrete class.
// Thread safety: none; the frame thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qfframework/qfvr/qficontroller.h"

class Core;
class CSharpCallback;
class Toolchain;

class IExercise {
 public:
  // The kind of an exercise, stored as a 32-bit integer; Invalid marks an entry with none.
  enum Types : int32_t {
    MenuExercise = 0,
    MultipleChoiceExercise = 1,
    ControllerExercise = 2,
    PromptExercise = 3,
    MeshSelectionExercise = 4,
    ToolSelectionExercise = 5,
    Invalid = 2048,
  };

  // What one run of the exercise gave.
  struct Results {
    std::string explanation = "N/A";
    float elapsedTimeSeconds = 0.0f;
    int32_t earnedPoints = 0;
    int32_t possiblePoints = 1;
    std::string selectedAnswer = "N/A";
    std::string correctAnswer = "N/A";
  };

  explicit IExercise(int32_t version = 1) : m_version(version) {}
  IExercise(Core* core, std::string prompt, std::string explanation, int32_t points,
            int32_t version = 1)
      : m_core(core),
        m_version(version),
        m_prompt(std::move(prompt)),
        m_explanation(std::move(explanation)),
        m_points(points) {}
  virtual ~IExercise() = default;
  IExercise(const IExercise&) = delete;
  IExercise& operator=(const IExercise&) = delete;

  // Per-frame work while the exercise is current.
  virtual void Update(float /*seconds*/) {}
  // Prepares a run. REQUIRES: `core` outlives the run.
  virtual void Init(Core* core) = 0;
  // Controller presses; true when the exercise consumed the event.
  virtual bool OnPress(QF::VR::IControllerPtr /*controller*/, QF::VR::IControllerPtr /*other*/,
                       QF::VR::IController::Button /*button*/) {
    return false;
  }
  virtual bool OnUnpress(QF::VR::IControllerPtr /*controller*/, QF::VR::IControllerPtr /*other*/,
                         QF::VR::IController::Button /*button*/) {
    return false;
  }
  virtual bool GetIsFailable() = 0;
  virtual void Start() { m_started = true; }
  virtual void Stop() { m_stopped = true; }
  virtual void Complete() { m_completed = true; }
  virtual bool GetIsStarted() { return m_started; }
  virtual bool GetIsCompleted() { return m_completed; }
  virtual std::string GetPrompt() { return m_prompt; }
  virtual std::string GetExplanation() { return m_explanation; }
  virtual Results GetResults() { return m_results; }
  virtual bool RequiresVR() { return true; }
  virtual void SetCallback(std::function<void()> callback) { m_callback = std::move(callback); }
  virtual void SetCSharpCallback(CSharpCallback* callback) { m_csharpCallback = callback; }

  // Clears the run flags; the results stay.
  void Reset() { m_started = m_completed = m_stopped = false; }
  void ElapseTime(float seconds) { m_results.elapsedTimeSeconds += seconds; }
  void SetToolchain(std::shared_ptr<Toolchain> toolchain) { m_toolchain = std::move(toolchain); }

  // The stored fields, for the file readers and writers.
  int32_t GetVersion() const { return m_version; }
  void SetVersion(int32_t version) { m_version = version; }
  const std::string& Prompt() const { return m_prompt; }
  const std::string& Explanation() const { return m_explanation; }
  void SetPrompt(std::string prompt) { m_prompt = std::move(prompt); }
  void SetExplanation(std::string explanation) { m_explanation = std::move(explanation); }
  int32_t GetPoints() const { return m_points; }
  void SetPoints(int32_t points) { m_points = points; }
  bool GetIsStopped() const { return m_stopped; }

 protected:
  // What every kind's Init does: keeps the core, takes the explanation (else the prompt)
  // into the results and the points as the possible points.
  void InitCommon(Core* core);

  Core* m_core = nullptr;
  std::shared_ptr<Toolchain> m_toolchain;
  std::function<void()> m_callback;
  int32_t m_version;
  std::string m_prompt;
  std::string m_explanation;
  int32_t m_points = 0;
  bool m_started = false;
  bool m_completed = false;
  bool m_stopped = false;
  Results m_results;
  CSharpCallback* m_csharpCallback = nullptr;  // not owned, never invoked here
};

using IExercisePtr = std::shared_ptr<IExercise>;
