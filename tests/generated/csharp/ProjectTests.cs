// A project's life through the generated proxies alone, as a host program drives it: create,
// fill, finish, reopen, read back, describe and hash. The host program (`orvanta`, given as
// the second argument) and sha256sum check what the exports report.
using System;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.RegularExpressions;

static class ProjectTests {
  const int Edge = 64;
  const int Blocks = 1 + 8 + 64;  // pyramid height 2

  static byte[] BlockBytes(int block) {
    var bytes = new byte[Edge * Edge * Edge];
    for (int i = 0; i < bytes.Length; ++i) bytes[i] = (byte)(block * 37 + i / Edge + (i % 251));
    return bytes;
  }

  static byte[] Read(Raster r) {
    var bytes = new byte[r.GetDataSize()];
    Marshal.Copy(r.GetScanLinePtr(0, 0), bytes, 0, bytes.Length);
    return bytes;
  }

  static string Run(string program, string arguments) {
    var start = new ProcessStartInfo(program, arguments) {
      UseShellExecute = false, RedirectStandardOutput = true, RedirectStandardError = true,
    };
    using (Process p = Process.Start(start)) {
      string output = p.StandardOutput.ReadToEnd();
      p.StandardError.ReadToEnd();
      p.WaitForExit();
      return output;
    }
  }

  static string Field(string info, string name) {
    foreach (string line in info.Split('\n'))
      if (line.StartsWith(name + ": ")) return line.Substring(name.Length + 2);
    return null;
  }

  public static void Run() {
    string hostProgram = Harness.Arguments.Length > 1 ? Harness.Arguments[1] : null;
    string dir = Path.Combine(Path.GetTempPath(), "hostexports-" + Guid.NewGuid().ToString("N"));
    Directory.CreateDirectory(dir);
    try {
      var reservation = new MemoryReservation();
      using (Project made = libOrvanta.CreateProject(new path(dir), "p")) {
        made.Init(DataType.UINT8, Channels.SingleChannel, new ivec3(Edge, Edge, Edge), 1, 2);
        Harness.Equal(ProjectStatus.PS_CONVERTING, made.GetStatus(), "after Init");
        for (int block = 0; block < Blocks; ++block) {
          using (Raster r = Raster.ConstructEmpty(Raster.DataType.R8, new ivec3(Edge, Edge, Edge))) {
            byte[] bytes = BlockBytes(block);
            Marshal.Copy(bytes, 0, r.GetScanLinePtr(0, 0), bytes.Length);
            Harness.Check(made.AddBlock(r, 0, block, reservation, false), "AddBlock " + block);
          }
        }
        made.FinilizeConversion();
        Harness.Equal(ProjectStatus.PS_CONVERSION_DONE, made.GetStatus(), "after FinilizeConversion");
        made.Close();
        Harness.Equal(ProjectStatus.PS_INVALID, made.GetStatus(), "a closed handle answers 0");
      }

      string ovg = Path.Combine(dir, "p", "p.ovg");
      string shownBlockSize = null, shownSize = null;
      using (Project project = libOrvanta.OpenProject(new path(ovg))) {
        Harness.Equal(ProjectStatus.PS_VALID, project.GetStatus(), "opened");
        foreach (int block in new[] {0, 1, 8, 9, 72}) {
          using (Raster r = project.GetBlockSynchronous(0, block, reservation, false))
            Harness.Check(Read(r).SequenceEqual(BlockBytes(block)), "bytes of block " + block);
        }

        ivec3 blockSize = project.GetBlockSize();
        ivec3 extent = project.GetProjectDimensionsInUnitVoxels();
        shownBlockSize = blockSize.x + " " + blockSize.y + " " + blockSize.z;
        shownSize = extent.x + " " + extent.y + " " + extent.z;
        Harness.Equal(DataType.UINT8, project.GetDataType(), "GetDataType");
        Harness.Equal(256, extent.x, "extent");

        project.CreateBlockHash();
        string root = Path.Combine(dir, "root.bin");
        File.WriteAllBytes(root, BlockBytes(0));
        string sum = Run("sha256sum", "\"" + root + "\"").Split(' ')[0];
        Harness.Equal(64, sum.Length, "sha256sum ran");
        Harness.Equal(sum, project.GetBlockHash(), "block hash");
        Harness.Equal("p", project.GetProjectName(), "project name");
        Harness.Equal(ovg, project.GetPathToOvgFile().string_(), "project file");
      }
      if (hostProgram != null) {
        // `info` refuses a project whose database another program holds open, as this
        // program did above: it is asked once the handle is closed, again until the
        // database is free or the deadline of a loaded machine passes.
        string info = Run(hostProgram, "info \"" + ovg + "\"");
        for (var deadline = DateTime.UtcNow.AddSeconds(30);
             Field(info, "data type") == null && DateTime.UtcNow < deadline;)
          info = Run(hostProgram, "info \"" + ovg + "\"");
        Harness.Equal("8-Bit", Field(info, "data type"), "orvanta info: data type");
        Harness.Equal(shownBlockSize, Field(info, "block size"), "orvanta info: block size");
        Harness.Equal(shownSize, Field(info, "size"), "orvanta info: size");
        AnnotationRoundTrips(hostProgram, dir);
      }
    } finally {
      Directory.Delete(dir, true);
    }
  }
  // The numbers of an annotation file in file order: the data rows of counting-point CSV and
  // SWC files, every number member of a measurement file.
  static double[] Numbers(string file, string kind) {
    var values = new System.Collections.Generic.List<double>();
    var invariant = System.Globalization.CultureInfo.InvariantCulture;
    if (kind == "json") {
      foreach (Match m in Regex.Matches(File.ReadAllText(file), "\"(x|y|z|length|angle)\" : ([-0-9.eE+]+)"))
        values.Add(double.Parse(m.Groups[2].Value, invariant));
      return values.ToArray();
    }
    foreach (string line in File.ReadAllLines(file)) {
      if (line.Length == 0 || line[0] == '#' || line[0] == '/' || line.StartsWith("color")) continue;
      string[] fields = line.Replace(',', ' ').Split(new[] {' '}, StringSplitOptions.RemoveEmptyEntries);
      int first = kind == "csv" ? 1 : 2, last = kind == "csv" ? 4 : 6;
      for (int i = first; i < last && i < fields.Length; ++i) values.Add(double.Parse(fields[i], invariant));
    }
    return values.ToArray();
  }

  static void ExpectClose(double[] got, double[] want, string what) {
    Harness.Equal(want.Length, got.Length, what + ": count");
    for (int i = 0; i < Math.Min(got.Length, want.Length); ++i)
      Harness.Check(Math.Abs(got[i] - want[i]) <= 1e-5 * Math.Max(1.0, Math.Abs(want[i])),
                    what + " #" + i + ": " + got[i] + " for " + want[i]);
  }

  // Counting points, skeletons and measurements exported through the project handle and
  // imported again give the same records on every voxel size, in physical units.
  static void AnnotationRoundTrips(string hostProgram, string dir) {
    var families = new[] {
      new {Name = "counts", Kind = "csv", Text = "color,x,y,z\n0,0.5,1,6\n3,-3,2.25,-7.5\n",
           Expected = new double[] {0.5, 1, 6, -3, 2.25, -7.5}},
      new {Name = "skeleton", Kind = "swc", Text = "1 1 5 5 20 2 -1\n2 3 9 -4 26 1.5 1\n",
           Expected = new double[] {5, 5, 20, 2, 9, -4, 26, 1.5}},
      new {Name = "measurements", Kind = "json",
           Text = "{\"measurements\": [{\"anchors\": [{\"x\": 1, \"y\": 2, \"z\": 3}, {\"x\": 4, \"y\": 6, \"z\": 3}]}]}",
           Expected = (double[])null},
    };
    int n = 0;
    foreach (var voxel in new[] {new[] {1f, 1f, 1f}, new[] {0.5f, 0.5f, 2f}, new[] {0.3f, 0.7f, 1.9f}}) {
      string folder = Path.Combine(dir, "voxels" + n++);
      Directory.CreateDirectory(folder);
      string ovg = Run(hostProgram, "sample \"" + Path.Combine(folder, "s.ovg") + "\"").Trim();
      using (Project project = libOrvanta.OpenProject(new path(ovg))) {
        project.SetVoxelSize(new vec3(voxel[0], voxel[1], voxel[2]));
        foreach (var family in families) {
          string what = family.Name + " at " + string.Join(",", voxel);
          string input = Path.Combine(folder, "in." + family.Kind);
          File.WriteAllText(input, family.Text);
          double[] first = null;
          string source = input;
          for (int cycle = 0; cycle < 3; ++cycle) {
            bool read = false;
            if (family.Kind == "csv") read = project.ImportCountCSV("default", source);
            if (family.Kind == "json") read = project.ImportMeasurementJSON("default", source);
            if (family.Kind == "swc") {
              using (var files = new StringList()) {
                files.Add(source);
                read = project.ImportSkeletonSWC("default", files);
              }
            }
            Harness.Check(read, what + ": import " + cycle);
            string output = Path.Combine(folder, family.Name + cycle + "." + family.Kind);
            bool written = family.Kind == "csv" ? project.ExportCountCSV("default", output)
                           : family.Kind == "json" ? project.ExportMeasurementJSON("default", output)
                                                   : project.ExportSkeletonSWC("default", output);
            Harness.Check(written, what + ": export " + cycle);
            source = Directory.GetFiles(folder, family.Name + cycle + "*." + family.Kind).Single();
            double[] numbers = Numbers(source, family.Kind);
            if (family.Expected != null) ExpectClose(numbers, family.Expected, what + " cycle " + cycle);
            if (first == null) first = numbers;
            ExpectClose(numbers, first, what + " again, cycle " + cycle);
          }
          // The measurement's anchors are those given, and its length theirs (5).
          if (family.Kind == "json") ExpectClose(first.Take(7).ToArray(), new double[] {1, 2, 3, 4, 6, 3, 5}, what);
        }
      }
    }
  }
}
