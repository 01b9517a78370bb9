// The 26 list classes through their exports, with the host's callbacks recorded: element
// access, capacities, ranges, changes and the null messages, as one table over the classes.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

static class ListTests {
  // How a class's elements cross: a handle to an element object, an integer or a string.
  enum Form { Handle, Integer, Text }

  class ListClass {
    public string Name;
    public Form Form;
    public string ElementClass;    // the class of element objects (Handle), null when the host cannot make one
    public string ElementMessage;  // the null message of an element argument
    public string CopyMessage;     // of the copy constructor
    public string SourceMessage;   // of a source list
  }

  static ListClass Handle(string name, string element, string type, string vectorOf = null) {
    return new ListClass {
      Name = name, Form = Form.Handle, ElementClass = element,
      ElementMessage = type + " const & type is null",
      CopyMessage = "std::vector< " + (vectorOf ?? type) + " > const & type is null",
      SourceMessage = "std::vector< " + type + " > const & type is null"
    };
  }

  // Integers and strings cross as values: the container spells the element type itself.
  static ListClass Value(string name, Form form, string elementMessage, string type) {
    string container = "std::vector< " + type + " > const & type is null";
    return new ListClass {
      Name = name, Form = form, ElementMessage = elementMessage, CopyMessage = container,
      SourceMessage = container
    };
  }

  static readonly ListClass[] Classes = {
    Handle("AboutLicenseList", "AboutJSONParser_AboutLicenseEntry", "AboutJSONParser::AboutLicenseEntry"),
    Handle("ArrowList", "DecoratorToolManager_Arrow", "DecoratorToolManager::Arrow"),
    Handle("BoxList", "DecoratorToolManager_Box", "DecoratorToolManager::Box"),
    Handle("CountVector", null, "std::vector< glm::tvec3< float,glm::highp > >",
           "std::vector< glm::vec3 >"),
    Handle("DicomEntryList", "DicomEntry", "DicomEntry"),
    Handle("DicomServerList", "DicomServerInfo", "DicomServerInfo"),
    Handle("FileHandleList", "FileHandle", "QF::FileHandle"),
    Handle("IVec2List", "ivec2", "glm::tvec2< int,glm::highp >", "glm::ivec2"),
    Handle("InstanceDetailsList", "EC2Handler_InstanceDetails", "EC2Handler::InstanceDetails"),
    Value("IntList", Form.Integer, null, "int"),
    Handle("LearningModuleList", "LearningModule", "LearningModule"),
    Handle("NarrationProjectList", "PresentationFile_NarrationProject", "PresentationFile::NarrationProject"),
    Handle("NarrationsList", "PresentationFile_Narration", "PresentationFile::Narration"),
    Handle("PathList", "path", "boost::filesystem::path"),
    Handle("PresentationEntryList", "PresentationLibrary_PresentationEntry", "PresentationLibrary::PresentationEntry"),
    Value("PresentationOrder", Form.Integer, null, "PresentationFile::PresentationItemType"),
    Handle("RasterList", "Raster", "Raster"),
    Handle("RoiMetaList", "ROIManager_RoiMeta", "ROIManager::RoiMeta"),
    Handle("RoomInfoList", "PrivateRoomInfo", "PrivateRoomInfo"),
    Handle("ServerInfoList", "ServerInfo", "ServerInfo"),
    Value("StringList", Form.Text, "null string", "std::string"),
    Handle("SupplementaryFileList", "PresentationFile_SupplementaryFile", "PresentationFile::SupplementaryFile"),
    Handle("Vec4List", null, "glm::vec4"),
    Handle("ViewProjectList", "ViewProject", "ViewProject"),
    Handle("VolumeInfoList", "IReader_VolumeInfo", "IReader::VolumeInfo"),
    Handle("VolumeLibraryList", "VolumeLibrary_LibraryEntry", "VolumeLibrary::LibraryEntry"),
  };

  // --- calls by class
  static string X(ListClass c, string member) { return "CSharp_" + c.Name + "_" + member; }
  static IntPtr New(ListClass c) { return Native.Fn<P>("CSharp_new_" + c.Name + "__SWIG_0")(); }
  static IntPtr NewWithCapacity(ListClass c, int n) { return Native.Fn<P_I>("CSharp_new_" + c.Name + "__SWIG_2")(n); }
  static IntPtr Copy(ListClass c, IntPtr list) { return Native.Fn<P_P>("CSharp_new_" + c.Name + "__SWIG_1")(list); }
  static void Delete(ListClass c, IntPtr list) { Native.Fn<V_P>("CSharp_delete_" + c.Name)(list); }
  static uint Size(ListClass c, IntPtr list) { return Native.Fn<U_P>(X(c, "size"))(list); }
  static uint Capacity(ListClass c, IntPtr list) { return Native.Fn<U_P>(X(c, "capacity"))(list); }

  // An element argument: a new element object, the integer or the text `value`. Release it
  // with Release.
  static IntPtr Element(ListClass c, int value) {
    switch (c.Form) {
      case Form.Integer: return (IntPtr)value;
      case Form.Text: return Native.Text("s" + value);
      default:
        if (c.ElementClass == "ivec2") return Native.Fn<P_II>("CSharp_new_ivec2")(value, -value);
        if (c.ElementClass == "path") return Native.Fn<P_P>("CSharp_new_path")(Native.Text("p" + value));
        // An empty handle: the form without arguments of the handle's two constructors.
        if (c.ElementClass == "FileHandle") return Native.Fn<P>("CSharp_new_FileHandle__SWIG_0")();
        // A module without a name: the first of its three constructors.
        if (c.ElementClass == "LearningModule") return Native.Fn<P>("CSharp_new_LearningModule__SWIG_0")();
        return Native.Fn<P>("CSharp_new_" + c.ElementClass)();
    }
  }
  static void Release(ListClass c, IntPtr element) {
    if (c.Form == Form.Text) Native.Free(element);
    if (c.Form == Form.Handle) Native.Fn<V_P>("CSharp_delete_" + c.ElementClass)(element);
  }

  static void Add(ListClass c, IntPtr list, IntPtr element) {
    if (c.Form == Form.Integer) Native.Fn<V_PI>(X(c, "Add"))(list, (int)element);
    else Native.Fn<V_PP>(X(c, "Add"))(list, element);
  }
  static void SetItem(ListClass c, IntPtr list, int index, IntPtr element) {
    if (c.Form == Form.Integer) Native.Fn<V_PII>(X(c, "setitem"))(list, index, (int)element);
    else Native.Fn<V_PIP>(X(c, "setitem"))(list, index, element);
  }
  static void Insert(ListClass c, IntPtr list, int index, IntPtr element) {
    if (c.Form == Form.Integer) Native.Fn<V_PII>(X(c, "Insert"))(list, index, (int)element);
    else Native.Fn<V_PIP>(X(c, "Insert"))(list, index, element);
  }
  // getitem's and getitemcopy's answer, as a pointer-sized value (0 for nothing).
  static IntPtr GetItem(ListClass c, IntPtr list, int index, bool copy) {
    string name = X(c, copy ? "getitemcopy" : "getitem");
    if (c.Form == Form.Integer) return (IntPtr)Native.Fn<I_PI>(name)(list, index);
    return Native.Fn<P_PI>(name)(list, index);
  }
  static IntPtr Repeat(ListClass c, IntPtr element, int count) {
    if (c.Form == Form.Integer) return Native.Fn<P_II>(X(c, "Repeat"))((int)element, count);
    return Native.Fn<P_PI>(X(c, "Repeat"))(element, count);
  }

  // A list of `count` elements, made through Add.
  static IntPtr Filled(ListClass c, int count) {
    IntPtr list = New(c);
    for (int i = 0; i < count; ++i) {
      IntPtr e = Element(c, i + 1);
      Add(c, list, e);
      Release(c, e);
    }
    return list;
  }

  static bool CanMakeElements(ListClass c) { return c.Form != Form.Handle || c.ElementClass != null; }

  public static void Run() {
    Host.Install();
    foreach (ListClass c in Classes) {
      Harness.Scope(c.Name, () => {
        NullArguments(c);
        Capacities(c);
        if (!CanMakeElements(c)) return;
        ElementAccess(c);
        Ranges(c);
      });
    }
    Harness.Scope("changes", Changes);
    Harness.Scope("search", Search);
  }

  // Every null test comes before every index test, and an element or source list that is
  // null is named by its own message; nothing changes.
  static void NullArguments(ListClass c) {
    IntPtr list = New(c);
    Equal(IntPtr.Zero, Copy(c, IntPtr.Zero), "copy of null");
    Host.ExpectOne("null", c.CopyMessage, null, "copy of null");
    foreach (string member in new[] {"AddRange", "InsertRange", "SetRange"}) {
      if (member == "AddRange") Native.Fn<V_PP>(X(c, member))(list, IntPtr.Zero);
      else Native.Fn<V_PIP>(X(c, member))(list, -1, IntPtr.Zero);
      Host.ExpectOne("null", c.SourceMessage, null, member + " of a null source");
    }
    if (c.Form != Form.Integer) {
      Add(c, list, IntPtr.Zero);
      Host.ExpectOne("null", c.ElementMessage, null, "Add(null)");
      SetItem(c, list, 99, IntPtr.Zero);
      Host.ExpectOne("null", c.ElementMessage, null, "setitem(99, null)");
      Insert(c, list, -1, IntPtr.Zero);
      Host.ExpectOne("null", c.ElementMessage, null, "Insert(-1, null)");
      Harness.Equal(IntPtr.Zero, Repeat(c, IntPtr.Zero, -1), "Repeat(null, -1)");
      Host.ExpectOne("null", c.ElementMessage, null, "Repeat(null, -1)");
    }
    Harness.Equal(0u, Size(c, list), "size after refused calls");
    Harness.Check(Host.Strings.Count == 0, "no strings handed over");
    Delete(c, list);
    Delete(c, IntPtr.Zero);
    Host.ExpectNone("delete of null");
  }

  static void Equal(IntPtr expected, IntPtr actual, string what) { Harness.Equal(expected, actual, what); }

  static void Capacities(ListClass c) {
    Equal(IntPtr.Zero, NewWithCapacity(c, -1), "capacity -1");
    Host.ExpectOne("range", null, "capacity", "capacity -1");
    foreach (int n in new[] {0, 5}) {
      IntPtr list = NewWithCapacity(c, n);
      Harness.Equal((uint)n, Capacity(c, list), "capacity constructor " + n);
      Harness.Equal(0u, Size(c, list), "size after capacity constructor " + n);
      Delete(c, list);
    }
    IntPtr fresh = New(c);
    Harness.Equal(0u, Capacity(c, fresh), "capacity of a new list");
    foreach (uint n in new uint[] {0, 3, 7, 2, 7}) {
      uint before = Capacity(c, fresh);
      Native.Fn<V_PU>(X(c, "reserve"))(fresh, n);
      Harness.Equal(Math.Max(before, n), Capacity(c, fresh), "reserve(" + n + ") from " + before);
    }
    Native.Fn<V_P>(X(c, "Clear"))(fresh);
    Harness.Equal(7u, Capacity(c, fresh), "capacity after Clear");
    Host.ExpectNone("capacities");
    Delete(c, fresh);
  }

  static void ElementAccess(ListClass c) {
    IntPtr list = Filled(c, 2);
    IntPtr e = Element(c, 9);
    foreach (int index in new[] {-1, 2, int.MinValue, int.MaxValue}) {
      foreach (bool copy in new[] {false, true}) {
        string call = (copy ? "getitemcopy(" : "getitem(") + index + ")";
        Equal(IntPtr.Zero, GetItem(c, list, index, copy), call);
        Host.ExpectOne("range", null, "index", call);
      }
      SetItem(c, list, index, e);
      Host.ExpectOne("range", null, "index", "setitem(" + index + ")");
      Native.Fn<V_PI>(X(c, "RemoveAt"))(list, index);
      Host.ExpectOne("range", null, "index", "RemoveAt(" + index + ")");
    }
    Insert(c, list, 3, e);
    Host.ExpectOne("range", null, "index", "Insert(size + 1)");
    Harness.Check(Host.Strings.Count == 0, "no strings handed over on refusal");
    Harness.Equal(2u, Size(c, list), "size after refusals");

    // In range: getitem reaches the element itself, getitemcopy gives a new object.
    IntPtr inside = GetItem(c, list, 1, false);
    IntPtr again = GetItem(c, list, 1, false);
    IntPtr copied = GetItem(c, list, 1, true);
    if (c.Form == Form.Handle) {
      Harness.Check(inside != IntPtr.Zero && inside == again, "getitem is the element in place");
      Harness.Check(copied != IntPtr.Zero && copied != inside, "getitemcopy is a new object");
      Native.Fn<V_P>("CSharp_delete_" + c.ElementClass)(copied);
    } else if (c.Form == Form.Integer) {
      Harness.Equal(2, (int)inside, "getitem value");
      Harness.Equal(2, (int)copied, "getitemcopy value");
    } else {
      Harness.SequenceEqual(new[] {"s2", "s2", "s2"}, Host.Strings, "strings handed over");
      Harness.Equal("s2", Host.Read(copied), "host string");
    }
    Host.ExpectNone("element access");
    Release(c, e);
    Delete(c, list);
  }

  static void Ranges(ListClass c) {
    IntPtr list = Filled(c, 2);
    IntPtr e = Element(c, 3);
    var refused = new[] {
      new {Index = 3, Count = 0, Kind = "argument", Message = "invalid range", Param = ""},
      new {Index = 1, Count = int.MaxValue, Kind = "argument", Message = "invalid range", Param = ""},
      new {Index = int.MaxValue, Count = int.MaxValue, Kind = "argument", Message = "invalid range", Param = ""},
      new {Index = -1, Count = -1, Kind = "range", Message = (string)null, Param = "index"},
      new {Index = 0, Count = -1, Kind = "range", Message = (string)null, Param = "count"},
    };
    foreach (var r in refused) {
      string args = "(" + r.Index + ", " + r.Count + ")";
      Equal(IntPtr.Zero, Native.Fn<P_PII>(X(c, "GetRange"))(list, r.Index, r.Count), "GetRange" + args);
      Host.ExpectOne(r.Kind, r.Message, r.Param, "GetRange" + args);
      Native.Fn<V_PII>(X(c, "RemoveRange"))(list, r.Index, r.Count);
      Host.ExpectOne(r.Kind, r.Message, r.Param, "RemoveRange" + args);
      Native.Fn<V_PII>(X(c, "Reverse__SWIG_1"))(list, r.Index, r.Count);
      Host.ExpectOne(r.Kind, r.Message, r.Param, "Reverse" + args);
    }
    Harness.Equal(2u, Size(c, list), "size after refused ranges");

    // Ranges that fit: new lists of exactly the requested capacity.
    foreach (var r in new[] {new {Index = 2, Count = 0}, new {Index = 0, Count = 2}, new {Index = 1, Count = 1}}) {
      IntPtr part = Native.Fn<P_PII>(X(c, "GetRange"))(list, r.Index, r.Count);
      string what = "GetRange(" + r.Index + ", " + r.Count + ")";
      Harness.Check(part != IntPtr.Zero, what + " gives a list");
      Harness.Equal((uint)r.Count, Size(c, part), what + " size");
      Harness.Equal((uint)r.Count, Capacity(c, part), what + " capacity");
      Delete(c, part);
    }
    foreach (int count in new[] {0, 3}) {
      IntPtr repeated = Repeat(c, e, count);
      Harness.Equal((uint)count, Size(c, repeated), "Repeat size " + count);
      Harness.Equal((uint)count, Capacity(c, repeated), "Repeat capacity " + count);
      Delete(c, repeated);
    }
    Equal(IntPtr.Zero, Repeat(c, e, -1), "Repeat(e, -1)");
    Host.ExpectOne("range", null, "count", "Repeat(e, -1)");
    IntPtr copy = Copy(c, list);
    Harness.Equal(2u, Capacity(c, copy), "copy capacity");
    Delete(c, copy);

    // Removal and reversal of empty runs change nothing; whole runs do what they say.
    Native.Fn<V_PII>(X(c, "RemoveRange"))(list, 2, 0);
    Native.Fn<V_PII>(X(c, "Reverse__SWIG_1"))(list, 2, 0);
    Harness.Equal(2u, Size(c, list), "empty runs");
    Native.Fn<V_PII>(X(c, "RemoveRange"))(list, 0, 2);
    Harness.Equal(0u, Size(c, list), "RemoveRange(0, size)");
    Host.ExpectNone("ranges that fit");
    Release(c, e);
    Delete(c, list);
  }

  // --- contents of integer, string, vector and path lists
  static readonly ListClass Ints = Array.Find(Classes, c => c.Name == "IntList");
  static readonly ListClass Strings = Array.Find(Classes, c => c.Name == "StringList");

  static List<int> Contents(IntPtr intList) {
    var values = new List<int>();
    uint n = Size(Ints, intList);
    for (int i = 0; i < n; ++i) values.Add((int)GetItem(Ints, intList, i, false));
    return values;
  }
  static IntPtr IntListOf(params int[] values) {
    IntPtr list = New(Ints);
    foreach (int v in values) Add(Ints, list, (IntPtr)v);
    return list;
  }

  static void Changes() {
    // A list that is its own source: a copy of it as it was.
    IntPtr list = IntListOf(1, 2, 3);
    Native.Fn<V_PP>("CSharp_IntList_AddRange")(list, list);
    Harness.SequenceEqual(new[] {1, 2, 3, 1, 2, 3}, Contents(list), "AddRange(l, l)");
    Delete(Ints, list);
    list = IntListOf(1, 2, 3);
    Native.Fn<V_PIP>("CSharp_IntList_InsertRange")(list, 1, list);
    Harness.SequenceEqual(new[] {1, 1, 2, 3, 2, 3}, Contents(list), "InsertRange(l, 1, l)");
    Native.Fn<V_PIP>("CSharp_IntList_SetRange")(list, 0, list);
    Harness.SequenceEqual(new[] {1, 1, 2, 3, 2, 3}, Contents(list), "SetRange(l, 0, l)");

    // SetRange never grows the list: a source longer than size - index is refused whole.
    IntPtr source = IntListOf(7, 8, 9);
    Native.Fn<V_PIP>("CSharp_IntList_SetRange")(list, 4, source);
    Host.ExpectOne("range", null, "index", "SetRange past the end");
    Native.Fn<V_PIP>("CSharp_IntList_SetRange")(list, 7, IntListOf());
    Host.ExpectOne("range", null, "index", "SetRange(size + 1, empty)");
    Harness.SequenceEqual(new[] {1, 1, 2, 3, 2, 3}, Contents(list), "after refused SetRange");
    Native.Fn<V_PIP>("CSharp_IntList_SetRange")(list, 3, source);
    Harness.SequenceEqual(new[] {1, 1, 2, 7, 8, 9}, Contents(list), "SetRange(3, source)");
    Native.Fn<V_P>("CSharp_IntList_Reverse__SWIG_0")(list);
    Native.Fn<V_PII>("CSharp_IntList_Reverse__SWIG_1")(list, 1, 3);
    Harness.SequenceEqual(new[] {9, 2, 7, 8, 1, 1}, Contents(list), "Reverse, then Reverse(1, 3)");
    foreach (int v in new[] {int.MinValue, -1, int.MaxValue}) Insert(Ints, list, 0, (IntPtr)v);
    Harness.SequenceEqual(new[] {int.MaxValue, -1, int.MinValue, 9, 2, 7, 8, 1, 1}, Contents(list),
                          "any 32-bit value");
    Delete(Ints, list);
    Delete(Ints, source);

    // An element handle into a full list appends that element's value, although the list
    // moves to new storage on the way.
    var vec = Array.Find(Classes, c => c.Name == "IVec2List");
    IntPtr vectors = NewWithCapacity(vec, 3);
    for (int i = 1; i <= 3; ++i) {
      IntPtr v = Element(vec, i);
      Add(vec, vectors, v);
      Release(vec, v);
    }
    Harness.Equal(3u, Capacity(vec, vectors), "full");
    Add(vec, vectors, GetItem(vec, vectors, 0, false));
    IntPtr last = GetItem(vec, vectors, 3, false);
    Harness.Equal(1, Native.Fn<I_P>("CSharp_ivec2_x_get")(last), "appended x");
    Harness.Equal(-1, Native.Fn<I_P>("CSharp_ivec2_y_get")(last), "appended y");
    Insert(vec, vectors, 0, GetItem(vec, vectors, 2, false));
    Harness.Equal(3, Native.Fn<I_P>("CSharp_ivec2_x_get")(GetItem(vec, vectors, 0, false)), "inserted x");
    Delete(vec, vectors);

    // A path list element read in place, and its copy.
    var paths = Array.Find(Classes, c => c.Name == "PathList");
    IntPtr pathList = Filled(paths, 2);
    Native.Fn<P_P>("CSharp_path_string_")(GetItem(paths, pathList, 1, false));
    Harness.SequenceEqual(new[] {"p2"}, Host.Strings, "path element text");
    Host.ExpectNone("changes");
    Delete(paths, pathList);
  }

  static void Search() {
    IntPtr list = New(Strings);
    foreach (string s in new[] {"abc", "x", "abc"}) {
      IntPtr t = Native.Text(s);
      Add(Strings, list, t);
      Native.Free(t);
    }
    IntPtr withNul = Native.Bytes(new byte[] {(byte)'a', 0, (byte)'b'});
    Add(Strings, list, withNul);
    Native.Free(withNul);
    Host.Clear();
    GetItem(Strings, list, 3, false);
    GetItem(Strings, list, 3, true);
    Harness.SequenceEqual(new[] {"a", "a"}, Host.Strings, "text with a NUL byte");
    Host.Clear();

    var cases = new[] {
      new {Text = "abc", Contains = 1u, First = 0, Last = 2},
      new {Text = "ABC", Contains = 0u, First = -1, Last = -1},
      new {Text = "abc ", Contains = 0u, First = -1, Last = -1},
      new {Text = "a", Contains = 1u, First = 3, Last = 3},
      new {Text = "", Contains = 0u, First = -1, Last = -1},
    };
    foreach (var c in cases) {
      IntPtr t = Native.Text(c.Text);
      Harness.Equal(c.Contains, Native.Fn<U_PP>("CSharp_StringList_Contains")(list, t), "Contains " + c.Text);
      Harness.Equal(c.First, Native.Fn<I_PP>("CSharp_StringList_IndexOf")(list, t), "IndexOf " + c.Text);
      Harness.Equal(c.Last, Native.Fn<I_PP>("CSharp_StringList_LastIndexOf")(list, t), "LastIndexOf " + c.Text);
      Native.Free(t);
    }
    // A null string is refused by every search; IndexOf then answers 0, not -1.
    Harness.Equal(0u, Native.Fn<U_PP>("CSharp_StringList_Contains")(list, IntPtr.Zero), "Contains(null)");
    Host.ExpectOne("null", "null string", null, "Contains(null)");
    Harness.Equal(0, Native.Fn<I_PP>("CSharp_StringList_IndexOf")(list, IntPtr.Zero), "IndexOf(null)");
    Host.ExpectOne("null", "null string", null, "IndexOf(null)");
    Harness.Equal(0u, Native.Fn<U_PP>("CSharp_StringList_Remove")(list, IntPtr.Zero), "Remove(null)");
    Host.ExpectOne("null", "null string", null, "Remove(null)");

    IntPtr abc = Native.Text("abc");
    Harness.Equal(1u, Native.Fn<U_PP>("CSharp_StringList_Remove")(list, abc), "Remove abc");
    Harness.Equal(1, Native.Fn<I_PP>("CSharp_StringList_IndexOf")(list, abc), "the second abc remains");
    Native.Free(abc);
    Host.ExpectNone("search");
    Delete(Strings, list);

    IntPtr ints = IntListOf(5, -5, 5);
    Harness.Equal(0, Native.Fn<I_PI>("CSharp_IntList_IndexOf")(ints, 5), "IntList IndexOf");
    Harness.Equal(2, Native.Fn<I_PI>("CSharp_IntList_LastIndexOf")(ints, 5), "IntList LastIndexOf");
    Harness.Equal(1u, Native.Fn<U_PI>("CSharp_IntList_Remove")(ints, 5), "IntList Remove");
    Harness.SequenceEqual(new[] {-5, 5}, Contents(ints), "IntList Remove takes the first");
    Harness.Equal(0u, Native.Fn<U_PI>("CSharp_IntList_Contains")(ints, 6), "IntList Contains absent");
    Delete(Ints, ints);
  }
}
