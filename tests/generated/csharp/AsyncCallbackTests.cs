// A host callback object heard from the engine's own thread: the driver started with RunAsync
// (frames requested by its worker) calls the narration player's playing callback once per
// frame, idle too, and the host's delegate runs on that worker, not on the host's thread.
// Needs an X server (the test run's Xvfb).
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Threading;

static class AsyncCallbackTests {
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void Plain();
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  delegate void Connect(IntPtr callback, IntPtr perform, IntPtr text, IntPtr number,
                        IntPtr fraction, IntPtr cancel);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate int RunAsync(IntPtr driver, uint console, uint autoLoop);

  static readonly object s_lock = new object();
  static readonly List<int> s_threads = new List<int>();
  static readonly Plain s_playing = () => {
    lock (s_lock) s_threads.Add(Thread.CurrentThread.ManagedThreadId);
  };

  public static void Run() {
    Host.Install();
    if (Environment.GetEnvironmentVariable("DISPLAY") == null) {
      Harness.Fail("run under xvfb-run: the driver needs an X server");
      return;
    }
    string home = Path.Combine(Path.GetTempPath(), "hostasync-" + Guid.NewGuid().ToString("N"));
    string work = Path.Combine(home, "work");
    Directory.CreateDirectory(work);
    Environment.SetEnvironmentVariable("HOME", home);
    foreach (string v in new[] {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
      Environment.SetEnvironmentVariable(v, null);
    string library = Path.GetDirectoryName(Harness.Arguments[1]);
    File.Copy(Path.Combine(library, "data.qf"), Path.Combine(work, "data.qf"));
    string saved = Directory.GetCurrentDirectory();
    Directory.SetCurrentDirectory(work);
    try {
      Harness.Scope("playing callback", PlayingCallbackOnTheWorker);
    } finally {
      Directory.SetCurrentDirectory(saved);
      Directory.Delete(home, true);
    }
  }

  static void PlayingCallbackOnTheWorker() {
    IntPtr cb = Native.Fn<P>("CSharp_new_CSharpCallback")();
    Native.Fn<Connect>("CSharp_CSharpCallback_director_connect")(
        cb, Marshal.GetFunctionPointerForDelegate(s_playing), IntPtr.Zero, IntPtr.Zero,
        IntPtr.Zero, IntPtr.Zero);
    IntPtr driver = Native.Fn<P>("CSharp_new_ExecutionDriver")();
    Harness.Equal(0, Native.Fn<RunAsync>("CSharp_ExecutionDriver_RunAsync__SWIG_1")(driver, 0, 1),
                  "RunAsync");
    // The core exists once the worker has initialised the application.
    IntPtr app = Native.Fn<P_P>("CSharp_ExecutionDriver_GetApp")(driver);
    IntPtr core = IntPtr.Zero;
    for (int i = 0; i < 1000 && core == IntPtr.Zero; ++i) {
      core = Native.Fn<P_P>("CSharp_ovApplication_GetCore")(app);
      if (core == IntPtr.Zero) Thread.Sleep(10);
    }
    Harness.Check(core != IntPtr.Zero, "the core within 10 s");
    if (core != IntPtr.Zero) {
      IntPtr player = Native.Fn<P_P>("CSharp_Core_GetNarrationPlayer")(core);
      Native.Fn<V_PP>("CSharp_NarrationPlayer_SetNarrationPlayingCallback")(player, cb);
      for (int i = 0; i < 1000; ++i) {
        lock (s_lock) if (s_threads.Count >= 3) break;
        Thread.Sleep(10);
      }
      Native.Fn<V_PP>("CSharp_NarrationPlayer_SetNarrationPlayingCallback")(player, IntPtr.Zero);
    }
    Native.Fn<V_P>("CSharp_ExecutionDriver_Terminate")(driver);
    Native.Fn<V_P>("CSharp_delete_ExecutionDriver")(driver);
    Native.Fn<V_P>("CSharp_delete_CSharpCallback")(cb);
    lock (s_lock) {
      Harness.Check(s_threads.Count >= 3, "heard " + s_threads.Count + " frames");
      int host = Thread.CurrentThread.ManagedThreadId;
      Harness.Check(s_threads.TrueForAll(t => t != host), "never on the host's thread");
      Harness.Check(s_threads.TrueForAll(t => t == s_threads[0]), "always the one worker");
    }
    Host.ExpectNone("the run");
  }
}
