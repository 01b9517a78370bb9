// Rasters through their exports, with the host's callbacks recorded: row addresses, sizes,
// overloads with defaults, refused arguments, and the raster file checked with Python.
using System;
using System.Diagnostics;
using System.IO;
using System.Runtime.InteropServices;

static class RasterTests {
  static IntPtr IVec3(int x, int y, int z) { return Native.Fn<P_III>("CSharp_new_ivec3")(x, y, z); }
  static int[] Components(IntPtr v) {
    return new[] {Native.Fn<I_P>("CSharp_ivec3_x_get")(v), Native.Fn<I_P>("CSharp_ivec3_y_get")(v),
                  Native.Fn<I_P>("CSharp_ivec3_z_get")(v)};
  }
  static void DeleteRaster(IntPtr r) { Native.Fn<V_P>("CSharp_delete_Raster")(r); }

  // The raster's voxel bytes, read through its row addresses.
  public static byte[] Bytes(IntPtr raster) {
    uint size = Native.Fn<U_P>("CSharp_Raster_GetDataSize")(raster);
    var bytes = new byte[size];
    if (size > 0) Marshal.Copy(Native.Fn<P_PII>("CSharp_Raster_GetScanLinePtr__SWIG_1")(raster, 0, 0), bytes, 0, (int)size);
    return bytes;
  }

  // An 8-bit raster of `size` whose byte i holds i * 7 + seed.
  static IntPtr Filled(int x, int y, int z, int seed) {
    IntPtr size = IVec3(x, y, z);
    IntPtr r = Native.Fn<P_IP>("CSharp_Raster_ConstructEmpty__SWIG_0")(0, size);
    Native.Fn<V_P>("CSharp_delete_ivec3")(size);
    uint n = Native.Fn<U_P>("CSharp_Raster_GetDataSize")(r);
    var bytes = new byte[n];
    for (int i = 0; i < n; ++i) bytes[i] = (byte)(i * 7 + seed);
    Marshal.Copy(bytes, 0, Native.Fn<P_PII>("CSharp_Raster_GetScanLinePtr__SWIG_1")(r, 0, 0), (int)n);
    return r;
  }

  public static void Run() {
    Host.Install();
    Harness.Scope("rows", Rows);
    Harness.Scope("rows outside", RowsOutside);
    Harness.Scope("masks", Masks);
    Harness.Scope("defaults", Defaults);
    Harness.Scope("refusals", Refusals);
    Harness.Scope("file", File);
    Harness.Scope("numpy", Numpy);
    Host.ExpectNone("rasters");
  }

  static void Rows() {
    IntPtr r = Filled(5, 4, 3, 0);
    Harness.Equal(5u, Native.Fn<U_P>("CSharp_Raster_GetScanLineSize")(r), "GetScanLineSize");
    Harness.Equal(8u, Native.Fn<U_P>("CSharp_Raster_GetScanLineSizeAligned")(r), "GetScanLineSizeAligned");
    Harness.Equal(96u, Native.Fn<U_P>("CSharp_Raster_GetDataSize")(r), "GetDataSize");
    Harness.Equal(112u, Native.Fn<U_P>("CSharp_Raster_size")(r), "size");
    Harness.Equal(1u, Native.Fn<U_P>("CSharp_Raster_GetBytesPerVoxel__SWIG_0")(r), "GetBytesPerVoxel");
    Harness.Equal(16u, Native.Fn<U_I>("CSharp_Raster_GetBytesPerVoxel__SWIG_1")(15), "GetBytesPerVoxel(RGBAF)");
    long start = Native.Fn<P_PII>("CSharp_Raster_GetScanLinePtr__SWIG_1")(r, 0, 0).ToInt64();
    Harness.Check(start != 0, "a buffer");
    Harness.Equal(start + 72, Native.Fn<P_PII>("CSharp_Raster_GetScanLinePtr__SWIG_1")(r, 1, 2).ToInt64(),
                  "GetScanLinePtr(1, 2)");
    Harness.Equal(start + 72, Native.Fn<P_PIIU>("CSharp_Raster_GetScanLinePtr__SWIG_0")(r, 1, 2, 1).ToInt64(),
                  "GetScanLinePtr(1, 2, true)");
    Harness.Equal(start + 45, Native.Fn<P_PIIU>("CSharp_Raster_GetScanLinePtr__SWIG_0")(r, 1, 2, 0).ToInt64(),
                  "GetScanLinePtr(1, 2, false)");

    // The address stays good while a raster sharing the buffer lives.
    IntPtr list = Native.Fn<P>("CSharp_new_RasterList__SWIG_0")();
    Native.Fn<V_PP>("CSharp_RasterList_Add")(list, r);
    DeleteRaster(r);
    IntPtr shared = Native.Fn<P_PI>("CSharp_RasterList_getitem")(list, 0);
    Marshal.WriteByte(new IntPtr(start + 72), 200);
    Harness.Equal(start, Native.Fn<P_PII>("CSharp_Raster_GetScanLinePtr__SWIG_1")(shared, 0, 0).ToInt64(),
                  "the list's copy shares the buffer");
    Harness.Equal((byte)200, Bytes(shared)[72], "written through the row address");
    IntPtr copy = Native.Fn<P_PI>("CSharp_RasterList_getitemcopy")(list, 0);
    Harness.Equal(start, Native.Fn<P_PII>("CSharp_Raster_GetScanLinePtr__SWIG_1")(copy, 0, 0).ToInt64(),
                  "a copy shares the buffer");
    DeleteRaster(copy);
    Native.Fn<V_P>("CSharp_delete_RasterList")(list);

    IntPtr empty = Native.Fn<P>("CSharp_new_Raster")();
    Harness.Equal(0u, Native.Fn<U_P>("CSharp_Raster_Valid")(empty), "an empty raster is not valid");
    Harness.Equal(16u, Native.Fn<U_P>("CSharp_Raster_size")(empty), "an empty raster's size");
    DeleteRaster(empty);
  }

  // A row or slice outside the raster has no address: the host's out-of-range exception names
  // the parameter, and the answer is null.
  static void RowsOutside() {
    IntPtr r = Filled(5, 4, 3, 0);
    var cases = new[] {
      new {Y = -1, Z = 0, Param = "y"}, new {Y = 4, Z = 0, Param = "y"},
      new {Y = int.MaxValue, Z = 2, Param = "y"}, new {Y = 0, Z = -1, Param = "z"},
      new {Y = 3, Z = 3, Param = "z"}, new {Y = 0, Z = int.MinValue, Param = "z"},
    };
    foreach (var c in cases) {
      string call = "GetScanLinePtr(" + c.Y + ", " + c.Z + ")";
      Harness.Equal(IntPtr.Zero, Native.Fn<P_PII>("CSharp_Raster_GetScanLinePtr__SWIG_1")(r, c.Y, c.Z), call);
      Host.ExpectOne("range", "scan line out of range", c.Param, call);
      Harness.Equal(IntPtr.Zero, Native.Fn<P_PIIU>("CSharp_Raster_GetScanLinePtr__SWIG_0")(r, c.Y, c.Z, 0),
                    call + " packed");
      Host.ExpectOne("range", "scan line out of range", c.Param, call + " packed");
    }
    long start = Native.Fn<P_PII>("CSharp_Raster_GetScanLinePtr__SWIG_1")(r, 0, 0).ToInt64();
    Harness.Equal(start + 88, Native.Fn<P_PII>("CSharp_Raster_GetScanLinePtr__SWIG_1")(r, 3, 2).ToInt64(),
                  "the last row");
    Host.ExpectNone("rows inside");
    DeleteRaster(r);

    // Without a buffer only row (0, 0) has an address, and it is null.
    IntPtr empty = Native.Fn<P>("CSharp_new_Raster")();
    Harness.Equal(IntPtr.Zero, Native.Fn<P_PII>("CSharp_Raster_GetScanLinePtr__SWIG_1")(empty, 0, 0), "empty (0, 0)");
    Host.ExpectNone("empty (0, 0)");
    Harness.Equal(IntPtr.Zero, Native.Fn<P_PII>("CSharp_Raster_GetScanLinePtr__SWIG_1")(empty, 1, 0), "empty (1, 0)");
    Host.ExpectOne("range", "scan line out of range", "y", "empty (1, 0)");
    DeleteRaster(empty);
  }

  static void Masks() {
    var cases = new[] {
      new {Octant = 0, Mask = new[] {0, 0, 0}}, new {Octant = 5, Mask = new[] {1, 0, 1}},
      new {Octant = 6, Mask = new[] {0, 1, 1}}, new {Octant = 7, Mask = new[] {1, 1, 1}},
      new {Octant = 8, Mask = new[] {-1000, -1000, -1000}},
      new {Octant = -1, Mask = new[] {-1000, -1000, -1000}},
    };
    foreach (var c in cases) {
      IntPtr m = Native.Fn<P_I>("CSharp_Raster_GetMask")(c.Octant);
      Harness.SequenceEqual(c.Mask, Components(m), "GetMask(" + c.Octant + ")");
      Native.Fn<V_P>("CSharp_delete_ivec3")(m);
    }
  }

  // An overload with defaults passes the declared defaults.
  static void Defaults() {
    IntPtr r = Filled(6, 4, 2, 3);
    IntPtr zero = IVec3(0, 0, 0);
    IntPtr all = Native.Fn<P_PPU>("CSharp_Raster_DownSample2X__SWIG_0")(r, zero, 0);
    IntPtr noBool = Native.Fn<P_PP>("CSharp_Raster_DownSample2X__SWIG_1")(r, zero);
    IntPtr none = Native.Fn<P_P>("CSharp_Raster_DownSample2X__SWIG_2")(r);
    IntPtr majority = Native.Fn<P_PPU>("CSharp_Raster_DownSample2X__SWIG_0")(r, zero, 1);
    Harness.SequenceEqual(Bytes(all), Bytes(none), "DownSample2X() = ((0, 0, 0), false)");
    Harness.SequenceEqual(Bytes(all), Bytes(noBool), "DownSample2X(v) = (v, false)");
    Harness.SequenceEqual(new[] {3, 2, 1}, Components(Native.Fn<P_P>("CSharp_Raster_GetSize")(none)), "half size");
    Harness.Check(!System.Linq.Enumerable.SequenceEqual(Bytes(all), Bytes(majority)), "the flag matters here");

    IntPtr size = IVec3(3, 5, 2);
    IntPtr aligned = Native.Fn<P_PPU>("CSharp_Raster_Resize__SWIG_0")(r, size, 1);
    IntPtr dflt = Native.Fn<P_PP>("CSharp_Raster_Resize__SWIG_1")(r, size);
    IntPtr packed = Native.Fn<P_PPU>("CSharp_Raster_Resize__SWIG_0")(r, size, 0);
    Harness.SequenceEqual(Bytes(aligned), Bytes(dflt), "Resize(s) = (s, true)");
    Harness.Equal(40u, Native.Fn<U_P>("CSharp_Raster_GetDataSize")(dflt), "aligned rows");
    Harness.Check(!System.Linq.Enumerable.SequenceEqual(Bytes(aligned), Bytes(packed)),
                  "Resize(s, false) lays rows out packed");
    foreach (IntPtr p in new[] {r, all, noBool, none, majority, aligned, dflt, packed}) DeleteRaster(p);
  }

  static void Refusals() {
    IntPtr a = Filled(2, 2, 1, 0);
    var cases = new[] {
      new {Call = "Combine__SWIG_0(a, null)",
           Run = (Func<IntPtr>)(() => Native.Fn<P_PP>("CSharp_Raster_Combine__SWIG_0")(a, IntPtr.Zero)),
           Message = "Attempt to dereference null Raster"},
      new {Call = "Combine__SWIG_2(a, a, a, null)",
           Run = (Func<IntPtr>)(() => Native.Fn<P_PPPP>("CSharp_Raster_Combine__SWIG_2")(a, a, a, IntPtr.Zero)),
           Message = "Attempt to dereference null Raster"},
      new {Call = "ConstructEmpty__SWIG_1(null)",
           Run = (Func<IntPtr>)(() => Native.Fn<P_P>("CSharp_Raster_ConstructEmpty__SWIG_1")(IntPtr.Zero)),
           Message = "Raster const & type is null"},
      new {Call = "ConstructEmpty__SWIG_0(R8, null)",
           Run = (Func<IntPtr>)(() => Native.Fn<P_IP>("CSharp_Raster_ConstructEmpty__SWIG_0")(0, IntPtr.Zero)),
           Message = "Attempt to dereference null glm::ivec3"},
      new {Call = "ConstructFromData(R8, v, null)",
           Run = (Func<IntPtr>)(() => Native.Fn<P_IPP>("CSharp_Raster_ConstructFromData")(0, IVec3(1, 1, 1), IntPtr.Zero)),
           Message = "Attempt to dereference null std::shared_ptr< uint8_t >"},
      new {Call = "Resize__SWIG_1(a, null)",
           Run = (Func<IntPtr>)(() => Native.Fn<P_PP>("CSharp_Raster_Resize__SWIG_1")(a, IntPtr.Zero)),
           Message = "glm::ivec3 const & type is null"},
      new {Call = "Place(a, null, null)",
           Run = (Func<IntPtr>)(() => { Native.Fn<V_PPP>("CSharp_Raster_Place")(a, IntPtr.Zero, IntPtr.Zero); return IntPtr.Zero; }),
           Message = "Attempt to dereference null Raster const"},
      new {Call = "Export(a, null)",
           Run = (Func<IntPtr>)(() => { Native.Fn<V_PP>("CSharp_Raster_Export")(a, IntPtr.Zero); return IntPtr.Zero; }),
           Message = "null string"},
      new {Call = "AssignMemoryReservation(a, null)",
           Run = (Func<IntPtr>)(() => { Native.Fn<V_PP>("CSharp_Raster_AssignMemoryReservation")(a, IntPtr.Zero); return IntPtr.Zero; }),
           Message = "Attempt to dereference null MemoryReservation"},
    };
    foreach (var c in cases) {
      Harness.Equal(IntPtr.Zero, c.Run(), c.Call + " result");
      Host.ExpectOne("null", c.Message, null, c.Call);
    }
    DeleteRaster(a);
  }

  // The embedding library lies beside the engine: the numpy exports start Python in this
  // process (which has none of its own) and answer the addresses of new arrays, which come
  // back as a raster of the same type, extent and voxels. A null raster is still refused.
  static void Numpy() {
    IntPtr r = Filled(4, 3, 2, 1);
    IntPtr withChannels = Native.Fn<P_PU>("CSharp_GetRasterAsNumpyArray__SWIG_0")(r, 1);
    Harness.Check(withChannels != IntPtr.Zero, "GetRasterAsNumpyArray(r, true)");
    Harness.Check(Native.Fn<P_PU>("CSharp_GetRasterAsNumpyArray__SWIG_0")(r, 0) != IntPtr.Zero,
                  "GetRasterAsNumpyArray(r, false)");
    Harness.Check(Native.Fn<P_P>("CSharp_GetRasterAsNumpyArray__SWIG_1")(r) != IntPtr.Zero,
                  "GetRasterAsNumpyArray(r)");
    IntPtr back = Native.Fn<P_P>("CSharp_GetRasterFromNumpyArray")(withChannels);
    Harness.Check(back != IntPtr.Zero, "GetRasterFromNumpyArray(array)");
    Host.ExpectNone("numpy with Python");
    if (back != IntPtr.Zero) {
      Harness.Equal(0, Native.Fn<I_P>("CSharp_Raster_GetDataType")(back), "type from the array");
      Harness.SequenceEqual(new[] {4, 3, 2}, Components(Native.Fn<P_P>("CSharp_Raster_GetSize")(back)),
                            "extent from the array");
      Harness.SequenceEqual(Bytes(r), Bytes(back), "voxels from the array");
      DeleteRaster(back);
    }
    Harness.Equal(IntPtr.Zero, Native.Fn<P_P>("CSharp_GetRasterAsNumpyArray__SWIG_1")(IntPtr.Zero), "GetRasterAsNumpyArray(null)");
    Host.ExpectOne("null", "Raster const & type is null", null, "GetRasterAsNumpyArray(null)");
    DeleteRaster(r);
  }

  // Export writes the raster file, whose header Python reads as five little-endian 32-bit
  // values and whose payload decodes with LZ4; Import restores type, extent and bytes, and a
  // truncated file leaves the importing raster as it was.
  static void File() {
    string dir = Path.Combine(Path.GetTempPath(), "hostexports-" + Guid.NewGuid().ToString("N"));
    Directory.CreateDirectory(dir);
    try {
      IntPtr size = IVec3(5, 3, 2);
      IntPtr r = Native.Fn<P_IP>("CSharp_Raster_ConstructEmpty__SWIG_0")(7, size);  // RGB16
      uint n = Native.Fn<U_P>("CSharp_Raster_GetDataSize")(r);
      var pattern = new byte[n];
      for (int i = 0; i < n; ++i) pattern[i] = (byte)(i % 5);
      Marshal.Copy(pattern, 0, Native.Fn<P_PII>("CSharp_Raster_GetScanLinePtr__SWIG_1")(r, 0, 0), (int)n);
      string file = Path.Combine(dir, "r.raster");
      Native.Fn<V_PP>("CSharp_Raster_Export")(r, Native.Text(file));
      Harness.Check(System.IO.File.Exists(file) && !System.IO.File.Exists(file + ".tmp"), "written in place");

      string script = Path.Combine(dir, "check.py");
      System.IO.File.WriteAllText(script,
          "import lz4.block, struct, sys\n" +
          "d = open(sys.argv[1], 'rb').read()\n" +
          "print(*struct.unpack_from('<5i', d, 0))\n" +
          "n = struct.unpack_from('<i', d, 20)[0]\n" +
          "raw = d[24:] if n < 0 else lz4.block.decompress(d[24:24 + n], uncompressed_size=struct.unpack_from('<i', d, 16)[0])\n" +
          "print(n > 0, len(d) == 24 + n, ' '.join(str(b) for b in raw[:12]), len(raw))\n");
      string output = Python(script, file);
      Harness.Equal("7 5 3 2 " + n + "\nTrue True 0 1 2 3 4 0 1 2 3 4 0 1 " + n + "\n", output, "python's reading");

      IntPtr back = Native.Fn<P>("CSharp_new_Raster")();
      Native.Fn<V_PP>("CSharp_Raster_Import")(back, Native.Text(file));
      Harness.Equal(7, Native.Fn<I_P>("CSharp_Raster_GetDataType")(back), "type restored");
      Harness.SequenceEqual(new[] {5, 3, 2}, Components(Native.Fn<P_P>("CSharp_Raster_GetSize")(back)), "extent restored");
      Harness.SequenceEqual(pattern, Bytes(back), "bytes restored");

      string cut = Path.Combine(dir, "cut.raster");
      byte[] whole = System.IO.File.ReadAllBytes(file);
      System.IO.File.WriteAllBytes(cut, new ArraySegment<byte>(whole, 0, whole.Length - 3).ToArray());
      IntPtr kept = Filled(2, 2, 2, 1);
      byte[] before = Bytes(kept);
      Native.Fn<V_PP>("CSharp_Raster_Import")(kept, Native.Text(cut));
      Harness.Equal(0, Native.Fn<I_P>("CSharp_Raster_GetDataType")(kept), "type kept");
      Harness.SequenceEqual(new[] {2, 2, 2}, Components(Native.Fn<P_P>("CSharp_Raster_GetSize")(kept)), "extent kept");
      Harness.SequenceEqual(before, Bytes(kept), "bytes kept");
      foreach (IntPtr p in new[] {r, back, kept}) DeleteRaster(p);
    } finally {
      Directory.Delete(dir, true);
    }
  }

  public static string Python(string script, string argument) {
    var start = new ProcessStartInfo("/usr/bin/python3", "\"" + script + "\" \"" + argument + "\"") {
      UseShellExecute = false, RedirectStandardOutput = true, RedirectStandardError = true,
    };
    using (Process p = Process.Start(start)) {
      string output = p.StandardOutput.ReadToEnd();
      string error = p.StandardError.ReadToEnd();
      p.WaitForExit();
      if (p.ExitCode != 0) Harness.Fail("python: " + error);
      return output;
    }
  }
}
