// The generated proxies as a host uses them: their P/Invoke calls and pending exceptions
// arrive as .NET exceptions of the right type, parameter name and message, and a refused
// call leaves the host running and the object as it was.
using System;
using System.Collections.Generic;
using System.Linq;

static class ProxyTests {
  public static void Run() {
    Harness.Scope("lists", Lists);
    Harness.Scope("dictionaries", Dictionaries);
    Harness.Scope("rasters", Rasters);
    Harness.Scope("callbacks", Callbacks);
    Harness.Scope("scene", Scene);
  }

  // A host callback object: native code reaches its overrides through the director's
  // delegates, and what it does not override does nothing.
  class Counting : CSharpCallback {
    public int performed, cancelled;
    public string text;
    public override void PerformVoidCallback() { ++performed; }
    public override void CancelCallback() { ++cancelled; }
    public override void PerformVoidCallbackStringArg(string value) { text = value; }
  }

  static void Callbacks() {
    var counting = new Counting();
    var handle = CSharpCallback.getCPtr(counting);
    libOrvantaPINVOKE.CSharpCallback_PerformVoidCallback(handle);
    libOrvantaPINVOKE.CSharpCallback_PerformVoidCallback(handle);
    libOrvantaPINVOKE.CSharpCallback_CancelCallback(handle);
    libOrvantaPINVOKE.CSharpCallback_PerformVoidCallbackStringArg(handle, "half");
    libOrvantaPINVOKE.CSharpCallback_PerformVoidCallbackIntArg(handle, 3);
    Harness.Equal(2, counting.performed, "PerformVoidCallback");
    Harness.Equal(1, counting.cancelled, "CancelCallback");
    Harness.Equal("half", counting.text, "PerformVoidCallbackStringArg");
    counting.Dispose();
    // A plain callback object answers every call with nothing, and refuses a null text.
    var plain = new CSharpCallback();
    plain.PerformVoidCallback();
    plain.CancelCallback();
    var nul = Harness.Throws<ArgumentNullException>("PerformVoidCallbackStringArg(null)",
                                            () => plain.PerformVoidCallbackStringArg(null));
    if (nul != null) Harness.Equal("null string", nul.Message, "Message");
    plain.Dispose();
  }

  static void Lists() {
    var list = new IntList {1, 2};
    var e = Harness.Throws<ArgumentOutOfRangeException>("indexer past the end", () => { int x = list[2]; });
    if (e != null) Harness.Equal("index", e.ParamName, "ParamName");
    var range = Harness.Throws<ArgumentException>("GetRange(1, int.MaxValue)", () => list.GetRange(1, int.MaxValue));
    if (range != null) {
      Harness.Check(range.Message.StartsWith("invalid range"), "Message: " + range.Message);
      Harness.Equal("", range.ParamName, "ParamName");
    }
    Harness.Throws<ArgumentException>("RemoveRange(1, int.MaxValue)", () => list.RemoveRange(1, int.MaxValue));
    Harness.Throws<ArgumentException>("Reverse(1, int.MaxValue)", () => list.Reverse(1, int.MaxValue));
    Harness.SequenceEqual(new[] {1, 2}, list.ToList(), "list unchanged, host alive");
    var capacity = Harness.Throws<ArgumentOutOfRangeException>("new IntList(-1)", () => new IntList(-1));
    if (capacity != null) Harness.Equal("capacity", capacity.ParamName, "ParamName");

    var strings = new StringList();
    var nul = Harness.Throws<ArgumentNullException>("Add(null)", () => strings.Add(null));
    if (nul != null) {
      Harness.Equal("null string", nul.Message, "Message");
      Harness.Equal(null, nul.ParamName, "ParamName");
    }
    strings.Add("abc");
    strings.AddRange(strings);
    Harness.SequenceEqual(new[] {"abc", "abc"}, strings.ToList(), "AddRange of itself");

    var rasters = new RasterList();
    var element = Harness.Throws<ArgumentNullException>("RasterList.Add(null)", () => rasters.Add(null));
    if (element != null) Harness.Equal("Raster const & type is null", element.Message, "Message");
    var copy = Harness.Throws<ArgumentNullException>("new IVec2List(null)", () => new IVec2List((IVec2List)null));
    if (copy != null) Harness.Equal("std::vector< glm::ivec2 > const & type is null", copy.Message, "Message");

    var vectors = new IVec2List {new ivec2(1, 2), new ivec2(3, 4)};
    ivec2 inside = vectors[1];
    inside.x = 30;
    Harness.Equal(30, vectors[1].x, "an element read by reference writes through");
    Harness.Equal(4, vectors.ToArray()[1].y, "ToArray copies");
  }

  static void Dictionaries() {
    var map = new StringToIntMap();
    foreach (string k in new[] {"b", "a", "ab", "B"}) map.Add(k, k.Length);
    Harness.SequenceEqual(new[] {"B", "a", "ab", "b"}, map.Keys.ToList(), "key order");
    var dup = Harness.Throws<ArgumentOutOfRangeException>("Add of an existing key", () => map.Add("a", 9));
    if (dup != null) Harness.Equal("key already exists", dup.ParamName, "ParamName");
    Harness.Equal(1, map["a"], "value kept");
    var missing = Harness.Throws<ArgumentOutOfRangeException>("missing key", () => { int x = map["zz"]; });
    if (missing != null) Harness.Equal("key not found", missing.ParamName, "ParamName");
    Harness.Throws<ArgumentNullException>("null key", () => map.ContainsKey(null));

    var pairs = new StringToIntPairMap();
    pairs["p"] = new IntPair(1, 2);
    pairs["p"].first = 5;
    Harness.Equal(5, pairs["p"].first, "a pair reached through the map is the stored one");
    var flags = new BoolPair(false, true);
    Harness.Check(flags.second && !flags.first, "BoolPair");
    var sizes = new StringToSizeMap();
    sizes["max"] = ulong.MaxValue;
    Harness.Equal(ulong.MaxValue, sizes["max"], "64-bit values");
  }

  static void Rasters() {
    var a = Raster.ConstructEmpty(Raster.DataType.R8, new ivec3(5, 4, 3));
    Harness.Equal(8u, a.GetScanLineSizeAligned(), "GetScanLineSizeAligned");
    Harness.Equal(72L, a.GetScanLinePtr(1, 2).ToInt64() - a.GetScanLinePtr(0, 0).ToInt64(), "row address");
    var row = Harness.Throws<ArgumentOutOfRangeException>("GetScanLinePtr(4, 0)", () => a.GetScanLinePtr(4, 0));
    if (row != null) Harness.Equal("y", row.ParamName, "ParamName");
    var slice = Harness.Throws<ArgumentOutOfRangeException>("GetScanLinePtr(0, 3, false)", () => a.GetScanLinePtr(0, 3, false));
    if (slice != null) Harness.Equal("z", slice.ParamName, "ParamName");
    var combine = Harness.Throws<ArgumentNullException>("Combine(a, null)", () => Raster.Combine(a, null));
    if (combine != null) Harness.Equal("Attempt to dereference null Raster", combine.Message, "Message");
    var m = Raster.GetMask(5);
    Harness.SequenceEqual(new[] {1, 0, 1}, new[] {m.x, m.y, m.z}, "GetMask(5)");
    Harness.Check(a.Valid(), "valid raster");
  }

  // The project in the scene, its driver and a card, through the proxies.
  static void Scene() {
    var project = new VoxelProject(null, false);
    BaseProject placed = project;
    Harness.Equal(BaseProject.Type.VoxelType, placed.GetType(), "GetType through the base");
    Harness.Check(BaseProject.ToVoxelProject(null) == null, "ToVoxelProject(null) is null");
    Harness.Check(!libOrvantaPINVOKE.SWIGPendingException.Pending, "and raises nothing");
    var slab = Harness.Throws<ArgumentNullException>("SetSlab(null, null)", () => placed.SetSlab(null, null));
    if (slab != null) Harness.Equal("glm::vec4 const & type is null", slab.Message, "Message");
    Harness.Equal(0, project.GetPlaneCount(), "no slab set");

    var driver = project.GetOctree();
    driver.SelectCutplaneIndex(9);
    driver.NextCutplane();
    Harness.Equal(0, driver.GetCutplaneIndex(), "NextCutplane at 9");
    driver.SetAutoWindowSaturatedPercentage(new vec2(0.7f, 0.4f));
    project.Dispose();

    var card = new CardRecord();
    Harness.Equal(-1, card.m_currentFrame, "a new card's frame");
    card.m_title = "kept";
    var title = Harness.Throws<ArgumentNullException>("m_title = null", () => card.m_title = null);
    if (title != null) Harness.Equal("null string", title.Message, "Message");
    Harness.Equal("kept", card.m_title, "the title stays");
    card.m_user_position_get().x = 2.0f;
    Harness.Equal(2.0f, card.m_user_position_get().x, "a position writes through");
    card.Dispose();
  }
}
