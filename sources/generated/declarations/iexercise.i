/* Exercises of learning modules: the interface `IExercise` (its operations run through the
 * exercise's own virtual table, and its destructor is virtual, so deleting any exercise
 * through it frees the whole object), the results of a run (`IExercise::Results`, new ones
 * read "N/A" with 1 possible point) and the multiple-choice kind.
 *
 * The controllers cross as shared pointers the caller holds, the button as the address of its
 * 32-bit value. An exercise is prepared for a core: a null one is refused.
 */

%{
#include "foundation/learningmodules/exercisekinds.h"
#include "foundation/learningmodules/iexercise.h"
%}

class Toolchain;

OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")

OV_NESTED_NAME(IExercise, Results)
%nodefaultctor IExercise;
class IExercise {
 public:
  struct Results {
    Results();
    std::string explanation;
    float elapsedTimeSeconds;
    int earnedPoints;
    int possiblePoints;
    std::string selectedAnswer;
    std::string correctAnswer;
  };

  virtual ~IExercise();
  virtual void Update(float seconds);
  virtual void Init(Core *core);
  virtual bool OnPress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
                       QF::VR::IController::Button button);
  virtual bool OnUnpress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
                         QF::VR::IController::Button button);
  virtual bool GetIsFailable();
  virtual void Start();
  virtual void Stop();
  virtual void Complete();
  virtual bool GetIsStarted();
  virtual bool GetIsCompleted();
  virtual std::string GetPrompt();
  virtual std::string GetExplanation();
  virtual IExercise::Results GetResults();
  virtual bool RequiresVR();
  virtual void SetCallback(std::function< void () > callback);
  virtual void SetCSharpCallback(CSharpCallback *callback);
  void Reset();
  void ElapseTime(float seconds);
  void SetToolchain(std::shared_ptr< Toolchain > toolchain);
};

class MultipleChoiceExercise : public IExercise {
 public:
  MultipleChoiceExercise();
  ~MultipleChoiceExercise();
  std::string GetAnswer() const;
  std::vector< std::string > GetOptions() const;
  void Init(Core *core);
  void Start();
  void Stop();
  void Complete();
  bool GetIsFailable();
  bool RequiresVR();
};

%clear Core *core;

// The core of a new exercise is its own to give: it may be none.
%extend MultipleChoiceExercise {
  MultipleChoiceExercise(Core *prepared, std::string prompt, std::string explanation, int points,
                         std::vector< std::string > const & options, std::string answer) {
    return new MultipleChoiceExercise(prepared, std::move(prompt), std::move(explanation), points,
                                      options, std::move(answer));
  }
}
