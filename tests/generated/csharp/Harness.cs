// A managed host under test: runs one group of checks against libOrvanta.so, given as the
// first argument, and exits with 0 only when every check held.
//
// Groups that look at what the exports raise byte for byte install recording callbacks
// (Host) in place of those of the generated proxies and call the exports by name (Native);
// the "proxies" and "projects" groups use the generated proxies as a host program would.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

static class Harness {
  static int s_failures;
  static string s_scope = "";

  public static int Main(string[] args) {
    var groups = new Dictionary<string, Action> {
      {"lists", ListTests.Run},
      {"dictionaries", DictionaryTests.Run},
      {"rasters", RasterTests.Run},
      {"arguments", ArgumentTests.Run},
      {"projects", ProjectTests.Run},
      {"proxies", ProxyTests.Run},
      {"nullhandles", NullHandleTests.Run},
      {"archives", ArchiveTests.Run},
      {"tools", ToolsTests.Run},
      {"application", ApplicationTests.Run},
      {"callbacks", CallbackTests.Run},
      {"asynccallbacks", AsyncCallbackTests.Run},
      {"libraries", LibraryTests.Run},
      {"sessions", SessionTests.Run},
    };
    if (args.Length < 1 || !groups.ContainsKey(args[0])) {
      Console.Error.WriteLine("usage: hostexports_test.exe GROUP [ARGS]; groups: " +
                              string.Join(", ", groups.Keys));
      return 2;
    }
    Arguments = args;
    try {
      groups[args[0]]();
    } catch (Exception e) {
      Fail("unexpected " + e);
    }
    Console.WriteLine(s_failures == 0 ? "ok" : s_failures + " failure(s)");
    return s_failures == 0 ? 0 : 1;
  }

  public static string[] Arguments;

  // Runs `body` with `name` prefixed to its failures.
  public static void Scope(string name, Action body) {
    string outer = s_scope;
    s_scope = outer + name + ": ";
    try {
      body();
    } catch (Exception e) {
      Fail("unexpected " + e);
    } finally {
      s_scope = outer;
    }
  }

  public static void Fail(string what) {
    ++s_failures;
    Console.Error.WriteLine("FAIL " + s_scope + what);
  }

  // Runs `call`, which must throw T; answers the exception (null after a failure).
  public static T Throws<T>(string what, Action call) where T : Exception {
    try {
      call();
    } catch (T e) {
      return e;
    } catch (Exception e) {
      Fail(what + ": threw " + e.GetType().Name + " " + e.Message);
      return null;
    }
    Fail(what + ": no exception");
    return null;
  }

  public static void Check(bool condition, string what) {
    if (!condition) Fail(what);
  }

  public static void Equal<T>(T expected, T actual, string what) {
    if (!EqualityComparer<T>.Default.Equals(expected, actual))
      Fail(what + ": expected " + Show(expected) + ", got " + Show(actual));
  }

  public static void SequenceEqual<T>(IList<T> expected, IList<T> actual, string what) {
    bool same = expected.Count == actual.Count;
    for (int i = 0; same && i < expected.Count; ++i)
      same = EqualityComparer<T>.Default.Equals(expected[i], actual[i]);
    if (!same)
      Fail(what + ": expected [" + string.Join(", ", expected) + "], got [" +
           string.Join(", ", actual) + "]");
  }

  static string Show<T>(T value) {
    return value == null ? "null" : "\"" + value + "\"";
  }
}

// The exports by name, as delegates; the library is the one the runtime loaded for the
// proxies' P/Invoke ("Orvanta" on the library path).
static class Native {
  [DllImport("libdl.so.2")] static extern IntPtr dlopen(string file, int mode);
  [DllImport("libdl.so.2")] static extern IntPtr dlsym(IntPtr handle, string name);
  static readonly IntPtr s_library = dlopen("libOrvanta.so", 2);
  static readonly Dictionary<string, Delegate> s_cache = new Dictionary<string, Delegate>();

  public static T Fn<T>(string name) where T : class {
    // One export may be called through delegates of different signatures: values of
    // different kinds cross in the same registers.
    string key = name + "/" + typeof(T).Name;
    Delegate d;
    if (!s_cache.TryGetValue(key, out d)) {
      IntPtr address = s_library == IntPtr.Zero ? IntPtr.Zero : dlsym(s_library, name);
      if (address == IntPtr.Zero) throw new EntryPointNotFoundException(name);
      d = Marshal.GetDelegateForFunctionPointer(address, typeof(T));
      s_cache[key] = d;
    }
    return (T)(object)d;
  }

  // Narrow text for an export: null stays null; the caller frees the rest with Free.
  public static IntPtr Text(string text) {
    return text == null ? IntPtr.Zero : Marshal.StringToHGlobalAnsi(text);
  }
  // Bytes as given (embedded NUL bytes included), NUL-terminated.
  public static IntPtr Bytes(byte[] bytes) {
    IntPtr p = Marshal.AllocHGlobal(bytes.Length + 1);
    Marshal.Copy(bytes, 0, p, bytes.Length);
    Marshal.WriteByte(p, bytes.Length, 0);
    return p;
  }
  public static void Free(IntPtr text) {
    if (text != IntPtr.Zero) Marshal.FreeHGlobal(text);
  }
}

// Signatures of the exports, by what they take and answer.
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P();
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_P(IntPtr a);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_I(int a);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_II(int a, int b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_III(int a, int b, int c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_FFF(float a, float b, float c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_PP(IntPtr a, IntPtr b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_PI(IntPtr a, int b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_PII(IntPtr a, int b, int c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_PIIU(IntPtr a, int b, int c, uint d);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_PIIP(IntPtr a, int b, int c, IntPtr d);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_PIIPU(IntPtr a, int b, int c, IntPtr d, uint e);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_PPI(IntPtr a, IntPtr b, int c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_PU(IntPtr a, uint b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_IP(int a, IntPtr b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_PF(IntPtr a, float b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_PPP(IntPtr a, IntPtr b, IntPtr c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_PPPI(IntPtr a, IntPtr b, IntPtr c, int d);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_PPU(IntPtr a, IntPtr b, uint c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_P(IntPtr a);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PP(IntPtr a, IntPtr b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PI(IntPtr a, int b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PU(IntPtr a, uint b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PF(IntPtr a, float b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PII(IntPtr a, int b, int c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PIP(IntPtr a, int b, IntPtr c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PPP(IntPtr a, IntPtr b, IntPtr c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PPI(IntPtr a, IntPtr b, int c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PUP(IntPtr a, uint b, IntPtr c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_UU(uint a, uint b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate float F_PP(IntPtr a, IntPtr b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PFP(IntPtr a, float b, IntPtr c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PPULong(IntPtr a, IntPtr b, ulong c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PIIP(IntPtr a, int b, int c, IntPtr d);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PPIIPU(IntPtr a, IntPtr b, int c, int d, IntPtr e, uint f);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PIIPII(IntPtr a, int b, int c, IntPtr d, int e, int f);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint U_P(IntPtr a);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint U_I(int a);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint U_PII(IntPtr a, int b, int c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint U_PPP(IntPtr a, IntPtr b, IntPtr c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint U_PPIP(IntPtr a, IntPtr b, int c, IntPtr d);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint U_PPPPP(IntPtr a, IntPtr b, IntPtr c, IntPtr d, IntPtr e);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint U_PPIPP(IntPtr a, IntPtr b, int c, IntPtr d, IntPtr e);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate int I_PIPP(IntPtr a, int b, IntPtr c, IntPtr d);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PPPPPP(IntPtr a, IntPtr b, IntPtr c, IntPtr d, IntPtr e, IntPtr f);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PPIP(IntPtr a, IntPtr b, int c, IntPtr d);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate float F_P(IntPtr a);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_PPPP(IntPtr a, IntPtr b, IntPtr c, IntPtr d);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr P_IPP(int a, IntPtr b, IntPtr c);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint U_PP(IntPtr a, IntPtr b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint U_PI(IntPtr a, int b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint U_PF(IntPtr a, float b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint U_PIIPU(IntPtr a, IntPtr b, int c, int d, IntPtr e, uint f);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate uint U_PPPP(IntPtr a, IntPtr b, IntPtr c, IntPtr d);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate int I_P(IntPtr a);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate int I_PI(IntPtr a, int b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate int I_PP(IntPtr a, IntPtr b);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate ulong UL_P(IntPtr a);
[UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate ulong UL_PP(IntPtr a, IntPtr b);

// Stands in for the host's exception and string helpers: every call the exports make to
// them is recorded, so a check sees what was raised, with null apart from "".
static class Host {
  public class Raised {
    public string Kind;     // "argument", "null", "range", or "exception:<code>"
    public string Message;  // null when the export passed none
    public string Param;
    public override string ToString() {
      return Kind + "(" + (Message ?? "<null>") + ", " + (Param ?? "<null>") + ")";
    }
  }

  public static readonly List<Raised> Exceptions = new List<Raised>();
  public static readonly List<string> Strings = new List<string>();

  [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void ExceptionCallback(IntPtr message);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void ArgumentCallback(IntPtr message, IntPtr param);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr StringCallback(IntPtr text);

  [DllImport("Orvanta")]
  static extern void SWIGRegisterExceptionCallbacks_libOrvanta(
      ExceptionCallback application, ExceptionCallback arithmetic, ExceptionCallback divideByZero,
      ExceptionCallback indexOutOfRange, ExceptionCallback invalidCast,
      ExceptionCallback invalidOperation, ExceptionCallback io, ExceptionCallback nullReference,
      ExceptionCallback outOfMemory, ExceptionCallback overflow, ExceptionCallback system);
  [DllImport("Orvanta")]
  static extern void SWIGRegisterExceptionArgumentCallbacks_libOrvanta(
      ArgumentCallback argument, ArgumentCallback argumentNull, ArgumentCallback argumentOutOfRange);
  [DllImport("Orvanta")]
  static extern void SWIGRegisterStringCallback_libOrvanta(StringCallback callback);

  // Kept alive while the exports may call them.
  static readonly List<Delegate> s_keep = new List<Delegate>();

  // Registers the recording callbacks after the proxies' own, which they replace.
  public static void Install() {
    RuntimeHelpers.RunClassConstructor(typeof(libOrvantaPINVOKE).TypeHandle);
    var table = new ExceptionCallback[11];
    for (int code = 0; code < 11; ++code) {
      int c = code;
      table[code] = m => Exceptions.Add(new Raised { Kind = "exception:" + c, Message = Read(m) });
      s_keep.Add(table[code]);
    }
    ArgumentCallback argument = (m, p) => Record("argument", m, p);
    ArgumentCallback argumentNull = (m, p) => Record("null", m, p);
    ArgumentCallback argumentOutOfRange = (m, p) => Record("range", m, p);
    StringCallback strings = t => {
      string text = Read(t);
      Strings.Add(text);
      return Marshal.StringToHGlobalAnsi(text);
    };
    s_keep.AddRange(new Delegate[] {argument, argumentNull, argumentOutOfRange, strings});
    SWIGRegisterExceptionCallbacks_libOrvanta(table[0], table[1], table[2], table[3], table[4],
                                              table[5], table[6], table[7], table[8], table[9],
                                              table[10]);
    SWIGRegisterExceptionArgumentCallbacks_libOrvanta(argument, argumentNull, argumentOutOfRange);
    SWIGRegisterStringCallback_libOrvanta(strings);
  }

  static void Record(string kind, IntPtr message, IntPtr param) {
    Exceptions.Add(new Raised { Kind = kind, Message = Read(message), Param = Read(param) });
  }

  public static string Read(IntPtr text) {
    return text == IntPtr.Zero ? null : Marshal.PtrToStringAnsi(text);
  }

  public static void Clear() {
    Exceptions.Clear();
    Strings.Clear();
  }

  // Exactly one exception of this kind, message and parameter name was raised since the last
  // Clear; clears.
  public static void ExpectOne(string kind, string message, string param, string what) {
    string expected = new Raised { Kind = kind, Message = message, Param = param }.ToString();
    string got = string.Join(" ", Exceptions);
    Harness.Check(Exceptions.Count == 1 && got == expected,
                  what + ": expected " + expected + ", got [" + got + "]");
    Clear();
  }

  public static void ExpectNone(string what) {
    Harness.Check(Exceptions.Count == 0, what + ": raised " + string.Join(" ", Exceptions));
    Clear();
  }
}
