// The application, capture and learning-module proxies as a host uses them: Core in the
// host's shape, a capture manager and key frames of the host's own, the results and times of
// an exercise, and the refused null arguments, each raised as the host's exception.
using System;

static class ApplicationTests {
  public static void Run() {
    Harness.Scope("core", CoreShape);
    Harness.Scope("capture", Capture);
    Harness.Scope("exercises", Exercises);
  }

  static void CoreShape() {
    using (var core = new Core()) {
      Harness.Check(core.GetVirtualDisplay() == null, "the host's shape has no virtual display");
      Harness.Check(core.GetVolumeLibrary() != null, "the host's shape has its volume library");
      Harness.Check(!core.HasAttachedProject(), "no attached project");
      var e = Harness.Throws<ArgumentNullException>("Core(null size)", () => new Core(null));
      if (e != null) Harness.Equal("Attempt to dereference null glm::ivec2", e.Message, "Message");
    }
  }

  static void Capture() {
    using (var core = new Core())
    using (var capture = new CaptureManager(core))
    using (var keys = new KeyFrameManager(core)) {
      Harness.Check(capture.GetCaptureReceiver() == null, "no receiver installed");
      capture.SetReciever(null);
      Harness.Check(capture.GetCaptureReceiver() == null, "still none after SetReciever(null)");
      using (Raster last = capture.GetLastRaster())
        Harness.Check(!last.Valid(), "no frame yet");
      using (IntPair span = keys.GetKeyFrameTime(1)) {
        Harness.Equal(-1, span.first, "start without a key frame");
        Harness.Equal(-1, span.second, "hold without a key frame");
      }
      var e = Harness.Throws<ArgumentNullException>("SetAreMenusDirty(null)",
                                            () => capture.SetAreMenusDirty(null));
      if (e != null)
        Harness.Equal("std::pair< bool,bool > const & type is null", e.Message, "Message");
    }
  }

  static void Exercises() {
    using (var results = new IExercise_Results()) {
      Harness.Equal("N/A", results.explanation, "explanation");
      Harness.Equal("N/A", results.selectedAnswer, "selectedAnswer");
      Harness.Equal("N/A", results.correctAnswer, "correctAnswer");
      Harness.Equal(1, results.possiblePoints, "possiblePoints");
    }
    using (var entry = new LearningModule_ExerciseInfo())
      Harness.Equal(2048, entry.type, "a new entry's type");
    var options = new StringList();
    options.Add("a");
    options.Add("b");
    using (var exercise = new MultipleChoiceExercise(null, "Which?", "Because.", 2, options, "b")) {
      exercise.ElapseTime(0.5f);
      exercise.ElapseTime(0.5f);
      exercise.Reset();
      using (IExercise_Results results = exercise.GetResults())
        Harness.Equal(1.0f, results.elapsedTimeSeconds, "elapsed time after a reset");
      Harness.Equal("b", exercise.GetAnswer(), "GetAnswer");
      Harness.Equal(2, exercise.GetOptions().Count, "GetOptions");
    }
    var e = Harness.Throws<ArgumentNullException>(
        "MultipleChoiceExercise(null options)",
        () => new MultipleChoiceExercise(null, "p", "e", 1, null, "a"));
    if (e != null)
      Harness.Equal("std::vector< std::string > const & type is null", e.Message, "Message");
  }
}
