// The host's callback objects at the raw exports: a new object is a director with five empty
// delegate slots, director_connect fills all five at once, and native calls reach exactly the
// connected delegates (texts as the bytes the host gave). The non-virtual forms never reach
// the host.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

static class CallbackTests {
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void Plain();
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void WithText(IntPtr text);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void WithInt(int value);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void WithFloat(float value);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  delegate void Connect(IntPtr callback, IntPtr perform, IntPtr text, IntPtr number,
                        IntPtr fraction, IntPtr cancel);

  // What the delegates heard, in order: "perform", "text:<bytes as hex>", "int:<n>",
  // "float:<x>", "cancel".
  static readonly List<string> s_heard = new List<string>();
  static readonly Plain s_perform = () => s_heard.Add("perform");
  static readonly WithText s_text = t => s_heard.Add("text:" + Hex(t));
  static readonly WithInt s_int = v => s_heard.Add("int:" + v);
  static readonly WithFloat s_float = v => s_heard.Add("float:" + v);
  static readonly Plain s_cancel = () => s_heard.Add("cancel");

  static IntPtr Fp(Delegate d) { return d == null ? IntPtr.Zero : Marshal.GetFunctionPointerForDelegate(d); }

  // The bytes of a native text up to its NUL, as hex, so that no code page is involved.
  static string Hex(IntPtr text) {
    var bytes = new List<byte>();
    for (int i = 0; text != IntPtr.Zero; ++i) {
      byte b = Marshal.ReadByte(text, i);
      if (b == 0) break;
      bytes.Add(b);
    }
    return BitConverter.ToString(bytes.ToArray());
  }
  static string HexOf(string text) { return BitConverter.ToString(Encoding.UTF8.GetBytes(text)); }

  static void ConnectSlots(IntPtr cb, Plain perform, WithText text, WithInt number, WithFloat fraction,
                           Plain cancel) {
    Native.Fn<Connect>("CSharp_CSharpCallback_director_connect")(
        cb, Fp(perform), Fp(text), Fp(number), Fp(fraction), Fp(cancel));
  }

  // Calls all five operations through their virtual exports with `text`.
  static void CallAll(IntPtr cb, string text) {
    IntPtr t = Native.Bytes(Encoding.UTF8.GetBytes(text));
    Native.Fn<V_P>("CSharp_CSharpCallback_PerformVoidCallback")(cb);
    Native.Fn<V_PP>("CSharp_CSharpCallback_PerformVoidCallbackStringArg")(cb, t);
    Native.Fn<V_PI>("CSharp_CSharpCallback_PerformVoidCallbackIntArg")(cb, 7);
    Native.Fn<V_PF>("CSharp_CSharpCallback_PerformVoidCallbackFloatArg")(cb, 0.5f);
    Native.Fn<V_P>("CSharp_CSharpCallback_CancelCallback")(cb);
    Native.Free(t);
  }

  public static void Run() {
    Host.Install();
    Harness.Scope("raw delegates", RawDelegates);
    Harness.Scope("explicit base calls", ExplicitBaseCalls);
    Harness.Scope("proxy subclass", ProxySubclass);
  }

  static void RawDelegates() {
    IntPtr cb = Native.Fn<P>("CSharp_new_CSharpCallback")();
    Harness.Check(cb != IntPtr.Zero, "new callback");

    s_heard.Clear();
    CallAll(cb, "Zürich");
    Harness.Equal(0, s_heard.Count, "a fresh callback ignores all five operations");

    ConnectSlots(cb, null, s_text, null, null, null);
    CallAll(cb, "Zürich");
    Harness.SequenceEqual(new[] {"text:" + HexOf("Zürich")}, s_heard, "only the string delegate");
    Host.ExpectNone("connected calls");

    // A null text is refused before the delegate could hear anything.
    s_heard.Clear();
    Native.Fn<V_PP>("CSharp_CSharpCallback_PerformVoidCallbackStringArg")(cb, IntPtr.Zero);
    Host.ExpectOne("null", "null string", null, "PerformVoidCallbackStringArg(null)");
    Harness.Equal(0, s_heard.Count, "nothing delivered for a null text");

    // Connecting again replaces every slot, including the ones left null.
    ConnectSlots(cb, s_perform, s_text, s_int, s_float, s_cancel);
    CallAll(cb, "");
    Harness.SequenceEqual(new[] {"perform", "text:", "int:7", "float:0.5", "cancel"}, s_heard,
                          "all five connected");
    s_heard.Clear();
    ConnectSlots(cb, null, null, s_int, null, null);
    CallAll(cb, "x");
    Harness.SequenceEqual(new[] {"int:7"}, s_heard, "reconnected with the int delegate only");

    Native.Fn<V_P>("CSharp_delete_CSharpCallback")(cb);
    Native.Fn<V_P>("CSharp_delete_CSharpCallback")(IntPtr.Zero);
    Host.ExpectNone("deleting");
  }

  // The SwigExplicit forms run the base operations, which do nothing, even with every
  // delegate connected; the string form still refuses a null text.
  static void ExplicitBaseCalls() {
    IntPtr cb = Native.Fn<P>("CSharp_new_CSharpCallback")();
    ConnectSlots(cb, s_perform, s_text, s_int, s_float, s_cancel);
    s_heard.Clear();
    const string suffix = "SwigExplicitCSharpCallback";
    IntPtr t = Native.Text("text");
    Native.Fn<V_P>("CSharp_CSharpCallback_PerformVoidCallback" + suffix)(cb);
    Native.Fn<V_PP>("CSharp_CSharpCallback_PerformVoidCallbackStringArg" + suffix)(cb, t);
    Native.Fn<V_PI>("CSharp_CSharpCallback_PerformVoidCallbackIntArg" + suffix)(cb, 3);
    Native.Fn<V_PF>("CSharp_CSharpCallback_PerformVoidCallbackFloatArg" + suffix)(cb, 1f);
    Native.Fn<V_P>("CSharp_CSharpCallback_CancelCallback" + suffix)(cb);
    Native.Free(t);
    Harness.Equal(0, s_heard.Count, "no delegate reached");
    Host.ExpectNone("explicit calls");
    Native.Fn<V_PP>("CSharp_CSharpCallback_PerformVoidCallbackStringArg" + suffix)(cb, IntPtr.Zero);
    Host.ExpectOne("null", "null string", null, "explicit string form with null");
    Native.Fn<V_P>("CSharp_delete_CSharpCallback")(cb);
  }

  // The generated proxy connects only what its subclass overrides; the text arrives as the
  // host's own string.
  class TextOnly : CSharpCallback {
    public readonly List<string> texts = new List<string>();
    public override void PerformVoidCallbackStringArg(string value) { texts.Add(value); }
  }

  static void ProxySubclass() {
    var listener = new TextOnly();
    IntPtr handle = CSharpCallback.getCPtr(listener).Handle;
    CallAll(handle, "Zürich");
    Harness.SequenceEqual(new[] {"Zürich"}, listener.texts, "the override heard the text");
    listener.Dispose();
  }
}
