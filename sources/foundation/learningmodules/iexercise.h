// IExercise: one exercise of a learning module, as presentation files carry it.
//
// The base keeps what every kind shares and what the file stores (prompt, explanation,
// points and the exercise's own record version), the run flags and the result record. The
// kinds add their file fields (multiplechoiceexercise.h and its neighbours); how an
// exercise runs (menus, controller input, scoring) comes with the learning modules. The
// order of the virtual operations below is the order the host sees.
// A new exercise has empty texts, 0 points, clear flags and results of "N/A" texts with 1
// possible point.
// Thread safety: none; the frame thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CSharpCallback;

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
    std::string selectedAnswer = "N/A";
    std::string correctAnswer = "N/A";
    float elapsedSeconds = 0.0f;
    int32_t earnedPoints = 0;
    int32_t possiblePoints = 1;
  };

  explicit IExercise(int32_t version = 1) : m_version(version) {}
  virtual ~IExercise() = default;
  IExercise(const IExercise&) = delete;
  IExercise& operator=(const IExercise&) = delete;

  virtual void Update() {}
  virtual void Init() = 0;
  // Controller presses; true when the exercise consumed the event.
  virtual bool OnPress() { return false; }
  virtual bool OnUnpress() { return false; }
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
  int32_t m_version;
  std::string m_prompt;
  std::string m_explanation;
  int32_t m_points = 0;
  bool m_started = false;
  bool m_completed = false;
  bool m_stopped = false;
  Results m_results;
  std::function<void()> m_callback;
  CSharpCallback* m_csharpCallback = nullptr;  // not owned
};

using IExercisePtr = std::shared_ptr<IExercise>;
