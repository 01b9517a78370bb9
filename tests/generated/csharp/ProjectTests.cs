// A project's life through the generated proxies alone, as a host program drives it: create,
// fill, finish, reopen, read back, describe and hash. The host program (`orvanta`, given as
// the second argument) and sha256sum check what the exports report.
using System;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;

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
      using (Project project = libOrvanta.OpenProject(new path(ovg))) {
        Harness.Equal(ProjectStatus.PS_VALID, project.GetStatus(), "opened");
        foreach (int block in new[] {0, 1, 8, 9, 72}) {
          using (Raster r = project.GetBlockSynchronous(0, block, reservation, false))
            Harness.Check(Read(r).SequenceEqual(BlockBytes(block)), "bytes of block " + block);
        }

        string info = hostProgram == null ? "" : Run(hostProgram, "info \"" + ovg + "\"");
        ivec3 blockSize = project.GetBlockSize();
        ivec3 extent = project.GetProjectDimensionsInUnitVoxels();
        Harness.Equal("8-Bit", Field(info, "data type"), "orvanta info: data type");
        Harness.Equal(DataType.UINT8, project.GetDataType(), "GetDataType");
        Harness.Equal(blockSize.x + " " + blockSize.y + " " + blockSize.z, Field(info, "block size"),
                      "orvanta info: block size");
        Harness.Equal(extent.x + " " + extent.y + " " + extent.z, Field(info, "size"), "orvanta info: size");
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
    } finally {
      Directory.Delete(dir, true);
    }
  }
}
