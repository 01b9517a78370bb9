// The project exports' argument handling, with the host's callbacks recorded: the order of
// the null tests, the overloads with defaults, 32-bit sizes, and the native order of the
// two block indices (time point, then block).
using System;
using System.IO;
using System.Runtime.InteropServices;

static class ArgumentTests {
  static IntPtr T(string text) { return Native.Text(text); }
  static IntPtr IVec3(int x, int y, int z) { return Native.Fn<P_III>("CSharp_new_ivec3")(x, y, z); }

  public static void Run() {
    Host.Install();
    string dir = Path.Combine(Path.GetTempPath(), "hostexports-" + Guid.NewGuid().ToString("N"));
    Directory.CreateDirectory(dir);
    try {
      IntPtr project = TwoFrameProject(dir);
      Harness.Scope("null tests", () => NullTests(project));
      Harness.Scope("overloads and values", () => Values(project));
      Harness.Scope("block order", () => BlockOrder(project));
      Harness.Scope("texts, callbacks and late exports", () => TextsCallbacksAndLateExports(project));
      Native.Fn<V_P>("CSharp_delete_Project")(project);
    } finally {
      Directory.Delete(dir, true);
    }
  }

  // A finished project of two time points with nine 8^3 blocks each (pyramid height 1),
  // block b of time point f holding the byte f * 16 + b + 1, opened again for reading.
  static IntPtr TwoFrameProject(string dir) {
    IntPtr folder = Native.Fn<P_P>("CSharp_new_path")(T(dir));
    IntPtr made = Native.Fn<P_PP>("CSharp_CreateProject__SWIG_1")(folder, T("frames"));
    IntPtr size = IVec3(8, 8, 8);
    Native.Fn<V_PIIPII>("CSharp_Project_Init")(made, 0, 1, size, 2, 1);
    IntPtr reservation = Native.Fn<P>("CSharp_new_MemoryReservation")();
    for (int frame = 0; frame < 2; ++frame) {
      for (int block = 0; block < 9; ++block) {
        IntPtr r = Native.Fn<P_IP>("CSharp_Raster_ConstructEmpty__SWIG_0")(0, size);
        var bytes = new byte[512];
        for (int i = 0; i < bytes.Length; ++i) bytes[i] = (byte)(frame * 16 + block + 1);
        Marshal.Copy(bytes, 0, Native.Fn<P_PII>("CSharp_Raster_GetScanLinePtr__SWIG_1")(r, 0, 0), 512);
        Harness.Equal(1u, Native.Fn<U_PIIPU>("CSharp_Project_AddBlock")(made, r, frame, block, reservation, 0),
                      "AddBlock");
        Native.Fn<V_P>("CSharp_delete_Raster")(r);
      }
    }
    Native.Fn<V_P>("CSharp_Project_FinilizeConversion")(made);
    Harness.Equal(4, Native.Fn<I_P>("CSharp_Project_GetStatus")(made), "conversion done");
    Native.Fn<V_P>("CSharp_Project_Close")(made);
    Native.Fn<V_P>("CSharp_delete_Project")(made);
    IntPtr ovg = Native.Fn<P_P>("CSharp_new_path")(T(Path.Combine(dir, "frames", "frames.ovg")));
    IntPtr project = Native.Fn<P_P>("CSharp_OpenProject")(ovg);
    Harness.Equal(5, Native.Fn<I_P>("CSharp_Project_GetStatus")(project), "opened");
    Host.ExpectNone("making the project");
    return project;
  }

  // Each row raises exactly one argument-null exception: the first null argument's.
  static void NullTests(IntPtr p) {
    IntPtr raster = Native.Fn<P>("CSharp_new_Raster")();
    var rows = new[] {
      new {Call = "AddBlock(p, null, 0, 0, null, 1)", Message = "Attempt to dereference null Raster",
           Run = (Func<long>)(() => Native.Fn<U_PIIPU>("CSharp_Project_AddBlock")(p, IntPtr.Zero, 0, 0, IntPtr.Zero, 1))},
      new {Call = "AddBlock(p, r, 0, 0, null, 1)", Message = "Attempt to dereference null MemoryReservation",
           Run = (Func<long>)(() => Native.Fn<U_PIIPU>("CSharp_Project_AddBlock")(p, raster, 0, 0, IntPtr.Zero, 1))},
      new {Call = "AddTagToMesh(p, \"default\", null, null)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<U_PPPP>("CSharp_Project_AddTagToMesh")(p, T("default"), IntPtr.Zero, IntPtr.Zero))},
      new {Call = "ImportCountCSVFromVaa3D(p, \"default\", \"x.csv\", null)", Message = "Attempt to dereference null glm::vec3 const",
           Run = (Func<long>)(() => Native.Fn<U_PPPP>("CSharp_Project_ImportCountCSVFromVaa3D")(p, T("default"), T("x.csv"), IntPtr.Zero))},
      new {Call = "ImportCountCSVFromVaa3D(p, null, null, null)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<U_PPPP>("CSharp_Project_ImportCountCSVFromVaa3D")(p, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero))},
      new {Call = "GetCutplanes(p, null)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<P_PP>("CSharp_Project_GetCutplanes")(p, IntPtr.Zero).ToInt64())},
      new {Call = "GetMeshColors(p, null)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<P_PP>("CSharp_Project_GetMeshColors")(p, IntPtr.Zero).ToInt64())},
      new {Call = "GetBlockSynchronous(p, 0, 0, null, 1)", Message = "Attempt to dereference null MemoryReservation",
           Run = (Func<long>)(() => Native.Fn<P_PIIPU>("CSharp_Project_GetBlockSynchronous")(p, 0, 0, IntPtr.Zero, 1).ToInt64())},
      new {Call = "SetMaskRaster(p, null, 1, null)", Message = "Attempt to dereference null Raster",
           Run = (Func<long>)(() => Native.Fn<U_PPIP>("CSharp_Project_SetMaskRaster")(p, IntPtr.Zero, 1, IntPtr.Zero))},
      new {Call = "SetMaskRaster(p, r, 1, null)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<U_PPIP>("CSharp_Project_SetMaskRaster")(p, raster, 1, IntPtr.Zero))},
      new {Call = "CopyShaderSettingsFromProject(p, null)", Message = "ProjectIO::Project & type is null",
           Run = (Func<long>)(() => { Native.Fn<V_PP>("CSharp_Project_CopyShaderSettingsFromProject")(p, IntPtr.Zero); return 0; })},
      new {Call = "Init(p, 0, 1, null, 1, 1)", Message = "Attempt to dereference null glm::ivec3",
           Run = (Func<long>)(() => { Native.Fn<V_PIIPII>("CSharp_Project_Init")(p, 0, 1, IntPtr.Zero, 1, 1); return 0; })},
      new {Call = "SetVoxelSize(p, null)", Message = "Attempt to dereference null glm::vec3",
           Run = (Func<long>)(() => { Native.Fn<V_PP>("CSharp_Project_SetVoxelSize")(p, IntPtr.Zero); return 0; })},
      new {Call = "SetAcquisitionCoordinate(p, null)", Message = "glm::vec3 const & type is null",
           Run = (Func<long>)(() => { Native.Fn<V_PP>("CSharp_Project_SetAcquisitionCoordinate")(p, IntPtr.Zero); return 0; })},
      new {Call = "SetUnpaddedImageDimensions(p, null)", Message = "glm::ivec3 const & type is null",
           Run = (Func<long>)(() => { Native.Fn<V_PP>("CSharp_Project_SetUnpaddedImageDimensions")(p, IntPtr.Zero); return 0; })},
      new {Call = "SetCoordinateFrame(p, null)", Message = "ProjectIO::CoordinateFrame const & type is null",
           Run = (Func<long>)(() => { Native.Fn<V_PP>("CSharp_Project_SetCoordinateFrame")(p, IntPtr.Zero); return 0; })},
      new {Call = "ImportCountLists(p, null)", Message = "std::vector< std::vector< glm::vec3 > > const & type is null",
           Run = (Func<long>)(() => Native.Fn<U_PP>("CSharp_Project_ImportCountLists")(p, IntPtr.Zero))},
      new {Call = "ImportMeshOBJsSync(p, \"default\", null)", Message = "std::vector< boost::filesystem::path > const & type is null",
           Run = (Func<long>)(() => Native.Fn<U_PPP>("CSharp_Project_ImportMeshOBJsSync")(p, T("default"), IntPtr.Zero))},
      new {Call = "ImportSkeletonHOC(p, \"default\", null)", Message = "std::vector< std::string > const & type is null",
           Run = (Func<long>)(() => Native.Fn<U_PPP>("CSharp_Project_ImportSkeletonHOC")(p, T("default"), IntPtr.Zero))},
      new {Call = "ImportSWCGraph(p, null)", Message = "SWCP::Graph & type is null",
           Run = (Func<long>)(() => Native.Fn<U_PP>("CSharp_Project_ImportSWCGraph")(p, IntPtr.Zero))},
      new {Call = "SetPDB__SWIG_0(p, \"default\", \"x\", null)", Message = "glm::mat4 const & type is null",
           Run = (Func<long>)(() => Native.Fn<U_PPPP>("CSharp_Project_SetPDB__SWIG_0")(p, T("default"), T("x"), IntPtr.Zero))},
      new {Call = "SetDVIDFields(p, \"default\", \"s\", null, null)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<U_PPPPP>("CSharp_Project_SetDVIDFields")(p, T("default"), T("s"), IntPtr.Zero, IntPtr.Zero))},
      new {Call = "CreateProject__SWIG_1(null, null)", Message = "Attempt to dereference null fs::path",
           Run = (Func<long>)(() => Native.Fn<P_PP>("CSharp_CreateProject__SWIG_1")(IntPtr.Zero, IntPtr.Zero).ToInt64())},
      new {Call = "OpenProject(null)", Message = "Attempt to dereference null fs::path",
           Run = (Func<long>)(() => Native.Fn<P_P>("CSharp_OpenProject")(IntPtr.Zero).ToInt64())},
      new {Call = "new_Project__SWIG_1(null)", Message = "Attempt to dereference null ProjectIO::ProjectImplInterfacePtr",
           Run = (Func<long>)(() => Native.Fn<P_P>("CSharp_new_Project__SWIG_1")(IntPtr.Zero).ToInt64())},
      new {Call = "new_path(null)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<P_P>("CSharp_new_path")(IntPtr.Zero).ToInt64())},
    };
    foreach (var row in rows) {
      Harness.Equal(0L, row.Run(), row.Call + " result");
      Host.ExpectOne("null", row.Message, null, row.Call);
    }
    Harness.Check(Host.Strings.Count == 0, "no strings handed over");
    Native.Fn<V_P>("CSharp_delete_Raster")(raster);
  }

  // Null texts and a null callback handle are refused like every other null argument, and
  // the exports added last exist and do what they name.
  static void TextsCallbacksAndLateExports(IntPtr p) {
    IntPtr a = T("a");
    var rows = new[] {
      new {Call = "WildCmp__SWIG_0(null, a)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<U_PP>("CSharp_WildCmp__SWIG_0")(IntPtr.Zero, a))},
      new {Call = "WildCmp__SWIG_0(a, null)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<U_PP>("CSharp_WildCmp__SWIG_0")(a, IntPtr.Zero))},
      new {Call = "WildCmp__SWIG_1(null, a, 0, a, a)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<U_PPIPP>("CSharp_WildCmp__SWIG_1")(IntPtr.Zero, a, 0, a, a))},
      new {Call = "WildCmp__SWIG_1(a, null, 0, a, a)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<U_PPIPP>("CSharp_WildCmp__SWIG_1")(a, IntPtr.Zero, 0, a, a))},
      new {Call = "WildDigit__SWIG_0(null, a)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<U_PP>("CSharp_WildDigit__SWIG_0")(IntPtr.Zero, a))},
      new {Call = "WildDigit__SWIG_0(a, null)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<U_PP>("CSharp_WildDigit__SWIG_0")(a, IntPtr.Zero))},
      new {Call = "WildDigit__SWIG_1(null, a, 0, a, a)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<U_PPIPP>("CSharp_WildDigit__SWIG_1")(IntPtr.Zero, a, 0, a, a))},
      new {Call = "WildDigit__SWIG_1(a, null, 0, a, a)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<U_PPIPP>("CSharp_WildDigit__SWIG_1")(a, IntPtr.Zero, 0, a, a))},
      new {Call = "AssertMessage(null, 1, a, a)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<I_PIPP>("CSharp_AssertMessage")(IntPtr.Zero, 1, a, a))},
      new {Call = "AssertMessage(a, 1, null, a)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<I_PIPP>("CSharp_AssertMessage")(a, 1, IntPtr.Zero, a))},
      new {Call = "AssertMessage(a, 1, a, null)", Message = "null string",
           Run = (Func<long>)(() => Native.Fn<I_PIPP>("CSharp_AssertMessage")(a, 1, a, IntPtr.Zero))},
      new {Call = "CSharpCallback_director_connect(null, ...)", Message = "Attempt to dereference null CSharpCallback",
           Run = (Func<long>)(() => { Native.Fn<V_PPPPPP>("CSharp_CSharpCallback_director_connect")(IntPtr.Zero, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero); return 0; })},
      new {Call = "ProjectExtractorReader_CopyColorsToROIProject(null, null, 0, null)", Message = "Attempt to dereference null ProjectIO::Project",
           Run = (Func<long>)(() => { Native.Fn<V_PPIP>("CSharp_ProjectExtractorReader_CopyColorsToROIProject")(IntPtr.Zero, IntPtr.Zero, 0, IntPtr.Zero); return 0; })},
      new {Call = "ProjectExtractorReader_CopyColorsToROIProject(null, p, 0, null)", Message = "std::vector< int > const & type is null",
           Run = (Func<long>)(() => { Native.Fn<V_PPIP>("CSharp_ProjectExtractorReader_CopyColorsToROIProject")(IntPtr.Zero, p, 0, IntPtr.Zero); return 0; })},
    };
    foreach (var row in rows) {
      Harness.Equal(0L, row.Run(), row.Call + " result");
      Host.ExpectOne("null", row.Message, null, row.Call);
    }
    // The two empty classes are made and freed.
    foreach (string cls in new[] {"comparator", "found_goal"}) {
      IntPtr made = Native.Fn<P>("CSharp_new_" + cls)();
      Harness.Check(made != IntPtr.Zero, "new_" + cls);
      Native.Fn<V_P>("CSharp_delete_" + cls)(made);
      Host.ExpectNone(cls);
    }
    // A transfer task's start function: read as a copy, set from one, a null one refused.
    IntPtr task = Native.Fn<P>("CSharp_new_S3TransferTask")();
    IntPtr start = Native.Fn<P_P>("CSharp_S3TransferTask_StartTransfer_get")(task);
    Harness.Check(start != IntPtr.Zero, "StartTransfer_get answers a copy");
    Native.Fn<V_PP>("CSharp_S3TransferTask_StartTransfer_set")(task, start);
    Host.ExpectNone("StartTransfer_set");
    Native.Fn<V_PP>("CSharp_S3TransferTask_StartTransfer_set")(task, IntPtr.Zero);
    Host.ExpectOne("null", "Attempt to dereference null std::function< std::shared_ptr< Cloud::TransferHandle > () >",
                   null, "StartTransfer_set(task, null)");
    Native.Fn<V_P>("CSharp_delete_S3TransferTask")(task);
    Host.ExpectNone("delete_S3TransferTask");
  }

  static float[] Vec3(IntPtr v) {
    return new[] {Native.Fn<F_P>("CSharp_vec3_x_get")(v), Native.Fn<F_P>("CSharp_vec3_y_get")(v),
                  Native.Fn<F_P>("CSharp_vec3_z_get")(v)};
  }

  static void Values(IntPtr p) {
    // The region-id default is 1.
    foreach (string member in new[] {"GetMaxROIPoint", "GetMinROIPoint"}) {
      float[] byDefault = Vec3(Native.Fn<P_PP>("CSharp_Project_" + member + "__SWIG_1")(p, T("default")));
      float[] one = Vec3(Native.Fn<P_PPI>("CSharp_Project_" + member + "__SWIG_0")(p, T("default"), 1));
      Harness.SequenceEqual(one, byDefault, member + " default region");
    }
    // Sizes arrive as 32-bit unsigned values and widen without sign.
    Native.Fn<V_PU>("CSharp_Project_SetMaxCacheSize")(p, 0xFFFFFFFF);
    Harness.Equal(4294967295UL, Native.Fn<UL_P>("CSharp_Project_GetMaxCacheSize")(p), "SetMaxCacheSize(0xFFFFFFFF)");
    // A bool is any non-zero value and comes back as 0 or 1.
    Native.Fn<V_PU>("CSharp_Project_SetUseDensityRatio")(p, 2);
    Harness.Equal(1u, Native.Fn<U_P>("CSharp_Project_GetUseDensityRatio")(p), "bool 2 reads 1");
    Native.Fn<V_PU>("CSharp_Project_SetMedianFilterSize")(p, 65535);
    Harness.Equal(65535u, Native.Fn<U_P>("CSharp_Project_GetMedianFilterSize")(p) & 0xFFFF, "unsigned 16-bit");
    // A string result goes through the host's string callback once.
    Host.Clear();
    IntPtr name = Native.Fn<P_P>("CSharp_Project_GetProjectName")(p);
    Harness.Equal("frames", Host.Read(name), "project name");
    Harness.SequenceEqual(new[] {"frames"}, Host.Strings, "one string handed over");
    Host.ExpectNone("values");
  }

  // The first index is the time point, the second the block, as the engine declares them.
  static void BlockOrder(IntPtr p) {
    IntPtr reservation = Native.Fn<P>("CSharp_new_MemoryReservation")();
    foreach (var c in new[] {new {Frame = 1, Block = 3}, new {Frame = 0, Block = 5}, new {Frame = 1, Block = 0}}) {
      IntPtr r = Native.Fn<P_PIIPU>("CSharp_Project_GetBlockSynchronous")(p, c.Frame, c.Block, reservation, 0);
      byte[] bytes = RasterTests.Bytes(r);
      Harness.Equal(512, bytes.Length, "block size");
      Harness.Equal((byte)(c.Frame * 16 + c.Block + 1), bytes[0], "block " + c.Block + " of time point " + c.Frame);
      Harness.Equal(1u, Native.Fn<U_PII>("CSharp_Project_DoesBlockExist")(p, c.Frame, c.Block), "DoesBlockExist");
      Native.Fn<V_P>("CSharp_delete_Raster")(r);
    }
    Native.Fn<V_P>("CSharp_delete_MemoryReservation")(reservation);
  }
}
