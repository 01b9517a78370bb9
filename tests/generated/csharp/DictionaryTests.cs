// The nine dictionary classes and the two pair classes through their exports, with the
// host's callbacks recorded: key order, refused keys and values, values changed in place.
using System;
using System.Collections.Generic;

static class DictionaryTests {
  class DictClass {
    public string Name;
    public string CopyMessage;
    public bool StringKeys;
    public string ValueMessage;      // null: integer values, no test
    public Func<IntPtr> NewValue;    // a value argument (handle or text); null for integers
    public Action<IntPtr, IntPtr> Set;  // setitem(dictionary, value) under the class's first key
    public Action<IntPtr, IntPtr> Add;  // Add(dictionary, value) under the same key
  }

  static string X(string cls, string member) { return "CSharp_" + cls + "_" + member; }
  static IntPtr New(string cls) { return Native.Fn<P>("CSharp_new_" + cls + "__SWIG_0")(); }
  static uint Size(string cls, IntPtr d) { return Native.Fn<U_P>(X(cls, "size"))(d); }

  static DictClass IntKeyed(string name, string copy, string value, Func<IntPtr> make) {
    return new DictClass {
      Name = name, CopyMessage = copy, ValueMessage = value, NewValue = make,
      Set = (d, v) => Native.Fn<V_PIP>(X(name, "setitem"))(d, 1, v),
      Add = (d, v) => Native.Fn<V_PIP>(X(name, "Add"))(d, 1, v),
    };
  }
  static DictClass StringKeyed(string name, string copy, string value, Func<IntPtr> make) {
    return new DictClass {
      Name = name, CopyMessage = copy, StringKeys = true, ValueMessage = value, NewValue = make,
      Set = (d, v) => Native.Fn<V_PPP>(X(name, "setitem"))(d, Native.Text("k"), v),
      Add = (d, v) => Native.Fn<V_PPP>(X(name, "Add"))(d, Native.Text("k"), v),
    };
  }

  static readonly DictClass[] Classes = {
    new DictClass {
      Name = "DicomSeriesDescriptionMap", CopyMessage = "std::map< uint32_t,std::string > const & type is null",
      ValueMessage = "null string", NewValue = () => Native.Text("series"),
      Set = (d, v) => Native.Fn<V_PUP>(X("DicomSeriesDescriptionMap", "setitem"))(d, 1, v),
      Add = (d, v) => Native.Fn<V_PUP>(X("DicomSeriesDescriptionMap", "Add"))(d, 1, v),
    },
    new DictClass {
      Name = "FloatStringDict", CopyMessage = "std::map< float,std::string > const & type is null",
      ValueMessage = "null string", NewValue = () => Native.Text("one"),
      Set = (d, v) => Native.Fn<V_PFP>(X("FloatStringDict", "setitem"))(d, 1.0f, v),
      Add = (d, v) => Native.Fn<V_PFP>(X("FloatStringDict", "Add"))(d, 1.0f, v),
    },
    IntKeyed("IndexedPathsMap", "std::map< int,boost::filesystem::path > const & type is null",
             "std::map< int,boost::filesystem::path >::mapped_type const & type is null",
             () => Native.Fn<P_P>("CSharp_new_path")(Native.Text("a/b"))),
    IntKeyed("MultiTrackingPoints", "std::map< int,OnionTrackingManager::OnionPointSeries > const & type is null",
             "std::map< int,OnionTrackingManager::OnionPointSeries >::mapped_type const & type is null",
             () => Native.Fn<P>("CSharp_new_OnionTrackingManager_OnionPointSeries__SWIG_0")()),
    StringKeyed("ProjectCards", "std::map< std::string,CardRecord > const & type is null",
                "std::map< std::string,CardRecord >::mapped_type const & type is null",
                () => Native.Fn<P>("CSharp_new_CardRecord")()),
    new DictClass {
      Name = "StringToIntMap", CopyMessage = "std::map< std::string,int > const & type is null",
      StringKeys = true,
      Set = (d, v) => Native.Fn<V_PPI>(X("StringToIntMap", "setitem"))(d, Native.Text("k"), 7),
      Add = (d, v) => Native.Fn<V_PPI>(X("StringToIntMap", "Add"))(d, Native.Text("k"), 7),
    },
    StringKeyed("StringToIntPairMap", "std::map< std::string,std::pair< int,int > > const & type is null",
                "std::map< std::string,std::pair< int,int > >::mapped_type const & type is null",
                () => Native.Fn<P_II>("CSharp_new_IntPair__SWIG_1")(1, 2)),
    new DictClass {
      Name = "StringToSizeMap", CopyMessage = "std::map< std::string,unsigned long long > const & type is null",
      StringKeys = true,
      Set = (d, v) => Native.Fn<V_PPULong>(X("StringToSizeMap", "setitem"))(d, Native.Text("k"), 7),
      Add = (d, v) => Native.Fn<V_PPULong>(X("StringToSizeMap", "Add"))(d, Native.Text("k"), 7),
    },
    IntKeyed("SupplementalFileMap",
             "std::map< SupplementalLibrary::SupplementalFileFormat,std::vector< boost::filesystem::path > > const & type is null",
             "std::map< enum SupplementalLibrary::SupplementalFileFormat,std::vector< boost::filesystem::path > >::mapped_type const & type is null",
             () => Native.Fn<P>("CSharp_new_PathList__SWIG_0")()),
  };

  public static void Run() {
    Host.Install();
    foreach (DictClass c in Classes) Harness.Scope(c.Name, () => Refusals(c));
    Harness.Scope("key order", KeyOrder);
    Harness.Scope("values", Values);
    Harness.Scope("pairs", Pairs);
  }

  // Null keys before null values, duplicates and missing keys: raised as the class says,
  // and the dictionary keeps what it held.
  static void Refusals(DictClass c) {
    Harness.Equal(IntPtr.Zero, Native.Fn<P_P>("CSharp_new_" + c.Name + "__SWIG_1")(IntPtr.Zero), "copy of null");
    Host.ExpectOne("null", c.CopyMessage, null, "copy of null");
    IntPtr d = New(c.Name);
    Harness.Equal(1u, Native.Fn<U_P>(X(c.Name, "empty"))(d), "empty");
    if (c.ValueMessage != null) {
      c.Set(d, IntPtr.Zero);
      Host.ExpectOne("null", c.ValueMessage, null, "setitem of a null value");
      c.Add(d, IntPtr.Zero);
      Host.ExpectOne("null", c.ValueMessage, null, "Add of a null value");
    }
    IntPtr value = c.NewValue == null ? IntPtr.Zero : c.NewValue();
    c.Add(d, value);
    c.Set(d, value);
    Host.ExpectNone("Add, then setitem of the same key");
    c.Add(d, value);
    Host.ExpectOne("range", null, "key already exists", "Add of an existing key");
    Harness.Equal(1u, Size(c.Name, d), "size");
    Harness.Equal(0u, Native.Fn<U_P>(X(c.Name, "empty"))(d), "not empty");
    if (c.StringKeys) {
      Native.Fn<V_PPP>(X(c.Name, "setitem"))(d, IntPtr.Zero, IntPtr.Zero);
      Host.ExpectOne("null", "null string", null, "setitem(null, null) names the key");
      Harness.Equal(0u, Native.Fn<U_PP>(X(c.Name, "ContainsKey"))(d, IntPtr.Zero), "ContainsKey(null)");
      Host.ExpectOne("null", "null string", null, "ContainsKey(null)");
      Harness.Equal(0u, Native.Fn<U_PP>(X(c.Name, "Remove"))(d, IntPtr.Zero), "Remove(null)");
      Host.ExpectOne("null", "null string", null, "Remove(null)");
      Native.Fn<P_PP>(X(c.Name, "getitem"))(d, Native.Text("missing"));
      Host.ExpectOne("range", null, "key not found", "getitem of a missing key");
      Harness.Equal(0u, Native.Fn<U_PP>(X(c.Name, "Remove"))(d, Native.Text("missing")), "Remove of a missing key");
      Harness.Equal(1u, Native.Fn<U_PP>(X(c.Name, "Remove"))(d, Native.Text("k")), "Remove");
    } else if (c.Name != "FloatStringDict") {
      Harness.Equal(IntPtr.Zero, Native.Fn<P_PI>(X(c.Name, "getitem"))(d, 2), "getitem of a missing key");
      Host.ExpectOne("range", null, "key not found", "getitem of a missing key");
      Harness.Equal(0u, Native.Fn<U_PI>(X(c.Name, "Remove"))(d, 2), "Remove of a missing key");
      Harness.Equal(1u, Native.Fn<U_PI>(X(c.Name, "Remove"))(d, 1), "Remove");
    }
    Host.ExpectNone("removals");
    Harness.Check(Host.Strings.Count == 0, "no strings handed over");
    Native.Fn<V_P>("CSharp_delete_" + c.Name)(d);
    Native.Fn<V_P>("CSharp_delete_" + c.Name)(IntPtr.Zero);
  }

  // The host walks the keys n = size() times from create_iterator_begin.
  static List<string> Keys(string cls, IntPtr d, Func<IntPtr, IntPtr, string> next) {
    var keys = new List<string>();
    IntPtr it = Native.Fn<P_P>(X(cls, "create_iterator_begin"))(d);
    uint n = Size(cls, d);
    for (uint i = 0; i < n; ++i) keys.Add(next(d, it));
    Native.Fn<V_PP>(X(cls, "destroy_iterator"))(d, it);
    return keys;
  }

  static void KeyOrder() {
    IntPtr words = New("StringToIntMap");
    foreach (string k in new[] {"b", "a", "ab", "B"})
      Native.Fn<V_PPI>("CSharp_StringToIntMap_Add")(words, Native.Text(k), k.Length);
    Harness.SequenceEqual(new[] {"B", "a", "ab", "b"},
                          Keys("StringToIntMap", words,
                               (d, it) => Host.Read(Native.Fn<P_PP>("CSharp_StringToIntMap_get_next_key")(d, it))),
                          "string keys byte-wise");
    Host.Clear();

    IntPtr paths = New("IndexedPathsMap");
    IntPtr path = Native.Fn<P_P>("CSharp_new_path")(Native.Text("x"));
    foreach (int k in new[] {5, -1, 0}) Native.Fn<V_PIP>("CSharp_IndexedPathsMap_setitem")(paths, k, path);
    Harness.SequenceEqual(new[] {"-1", "0", "5"},
                          Keys("IndexedPathsMap", paths,
                               (d, it) => Native.Fn<I_PP>("CSharp_IndexedPathsMap_get_next_key")(d, it).ToString()),
                          "signed keys");

    IntPtr series = New("DicomSeriesDescriptionMap");
    foreach (uint k in new uint[] {4294967295, 1})
      Native.Fn<V_PUP>("CSharp_DicomSeriesDescriptionMap_setitem")(series, k, Native.Text("s"));
    Harness.SequenceEqual(new[] {"1", "4294967295"},
                          Keys("DicomSeriesDescriptionMap", series,
                               (d, it) => Native.Fn<U_PP>("CSharp_DicomSeriesDescriptionMap_get_next_key")(d, it).ToString()),
                          "unsigned keys");

    IntPtr floats = New("FloatStringDict");
    Native.Fn<V_PFP>("CSharp_FloatStringDict_setitem")(floats, 0.0f, Native.Text("zero"));
    Native.Fn<V_PFP>("CSharp_FloatStringDict_Add")(floats, -0.0f, Native.Text("minus zero"));
    Host.ExpectOne("range", null, "key already exists", "-0.0 is the key 0.0");
    Native.Fn<V_PFP>("CSharp_FloatStringDict_setitem")(floats, -2.5f, Native.Text("neg"));
    Harness.SequenceEqual(new[] {"-2.5", "0"},
                          Keys("FloatStringDict", floats,
                               (d, it) => Native.Fn<F_PP>("CSharp_FloatStringDict_get_next_key")(d, it).ToString()),
                          "float keys");
    Host.ExpectNone("walks");

    // An empty dictionary's iterator is made and freed without a step.
    IntPtr empty = New("ProjectCards");
    Harness.Equal(0, Keys("ProjectCards", empty, (d, it) => "").Count, "empty walk");
  }

  static void Values() {
    IntPtr sizes = New("StringToSizeMap");
    Native.Fn<V_PPULong>("CSharp_StringToSizeMap_setitem")(sizes, Native.Text("max"), ulong.MaxValue);
    Harness.Equal(ulong.MaxValue, Native.Fn<UL_PP>("CSharp_StringToSizeMap_getitem")(sizes, Native.Text("max")),
                  "64-bit value");

    IntPtr words = New("StringToIntMap");
    Native.Fn<V_PPI>("CSharp_StringToIntMap_Add")(words, Native.Text("a"), 1);
    Native.Fn<V_PPI>("CSharp_StringToIntMap_Add")(words, Native.Text("a"), 2);
    Host.ExpectOne("range", null, "key already exists", "Add of an existing key");
    Harness.Equal(1, Native.Fn<I_PP>("CSharp_StringToIntMap_getitem")(words, Native.Text("a")), "value kept");
    Native.Fn<V_PPI>("CSharp_StringToIntMap_setitem")(words, Native.Text("a"), 3);
    Harness.Equal(3, Native.Fn<I_PP>("CSharp_StringToIntMap_getitem")(words, Native.Text("a")), "setitem replaces");
    Harness.Equal(0, Native.Fn<I_PP>("CSharp_StringToIntMap_getitem")(words, Native.Text("b")), "missing key");
    Host.ExpectOne("range", null, "key not found", "missing key");

    // A pair reached through the map is the stored pair.
    IntPtr pairs = New("StringToIntPairMap");
    IntPtr pair = Native.Fn<P_II>("CSharp_new_IntPair__SWIG_1")(1, 2);
    Native.Fn<V_PPP>("CSharp_StringToIntPairMap_setitem")(pairs, Native.Text("p"), pair);
    Native.Fn<V_P>("CSharp_delete_IntPair")(pair);
    IntPtr stored = Native.Fn<P_PP>("CSharp_StringToIntPairMap_getitem")(pairs, Native.Text("p"));
    Native.Fn<V_PI>("CSharp_IntPair_first_set")(stored, 40);
    IntPtr again = Native.Fn<P_PP>("CSharp_StringToIntPairMap_getitem")(pairs, Native.Text("p"));
    Harness.Equal(stored, again, "the same stored pair");
    Harness.Equal(40, Native.Fn<I_P>("CSharp_IntPair_first_get")(again), "changed in place");
    Harness.Equal(2, Native.Fn<I_P>("CSharp_IntPair_second_get")(again), "other field kept");

    // A card handle stays valid while other keys come and go.
    IntPtr cards = New("ProjectCards");
    IntPtr card = Native.Fn<P>("CSharp_new_CardRecord")();
    Native.Fn<V_PPP>("CSharp_ProjectCards_Add")(cards, Native.Text("m"), card);
    IntPtr held = Native.Fn<P_PP>("CSharp_ProjectCards_getitem")(cards, Native.Text("m"));
    for (int i = 0; i < 50; ++i) Native.Fn<V_PPP>("CSharp_ProjectCards_setitem")(cards, Native.Text("k" + i), card);
    for (int i = 0; i < 50; i += 2) Native.Fn<U_PP>("CSharp_ProjectCards_Remove")(cards, Native.Text("k" + i));
    Harness.Equal(held, Native.Fn<P_PP>("CSharp_ProjectCards_getitem")(cards, Native.Text("m")), "card handle kept");
    Harness.Equal(26u, Size("ProjectCards", cards), "cards left");
    Host.ExpectNone("values");
  }

  static void Pairs() {
    IntPtr flags = Native.Fn<P_UU>("CSharp_new_BoolPair__SWIG_1")(0, 7);
    Harness.Equal(1u, Native.Fn<U_P>("CSharp_BoolPair_second_get")(flags), "non-zero is true");
    Native.Fn<V_PU>("CSharp_BoolPair_first_set")(flags, 2);
    Harness.Equal(1u, Native.Fn<U_P>("CSharp_BoolPair_first_get")(flags), "first_set(2) reads 1");
    Native.Fn<V_PU>("CSharp_BoolPair_first_set")(IntPtr.Zero, 1);
    Native.Fn<V_PI>("CSharp_IntPair_second_set")(IntPtr.Zero, 1);
    IntPtr copy = Native.Fn<P_P>("CSharp_new_BoolPair__SWIG_2")(flags);
    Harness.Equal(1u, Native.Fn<U_P>("CSharp_BoolPair_first_get")(copy), "copy");
    IntPtr zero = Native.Fn<P>("CSharp_new_IntPair__SWIG_0")();
    Harness.Equal(0, Native.Fn<I_P>("CSharp_IntPair_first_get")(zero), "default pair");
    Host.ExpectNone("pairs");
    Harness.Equal(IntPtr.Zero, Native.Fn<P_P>("CSharp_new_BoolPair__SWIG_2")(IntPtr.Zero), "copy of null");
    Host.ExpectOne("null", "std::pair< bool,bool > const & type is null", null, "BoolPair copy of null");
    Harness.Equal(IntPtr.Zero, Native.Fn<P_P>("CSharp_new_IntPair__SWIG_2")(IntPtr.Zero), "copy of null");
    Host.ExpectOne("null", "std::pair< int,int > const & type is null", null, "IntPair copy of null");
    foreach (IntPtr p in new[] {flags, copy}) Native.Fn<V_P>("CSharp_delete_BoolPair")(p);
    Native.Fn<V_P>("CSharp_delete_IntPair")(zero);
    Native.Fn<V_P>("CSharp_delete_IntPair")(IntPtr.Zero);
  }
}
