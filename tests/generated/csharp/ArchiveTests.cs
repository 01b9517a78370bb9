// Archives and files through the generated proxies, as a host program uses them: header
// records as plain data, a zip archive written from a disk file and read back, a typed file
// over the host's bytes, and SHA-256 over the host's buffer. sha256sum checks the digest.
using System;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;

static class ArchiveTests {
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate void V_PUL(IntPtr a, ulong b);

  public static void Run() {
    Harness.Scope("records", Records);
    Harness.Scope("write and read", WriteAndRead);
    Harness.Scope("digest", Digest);
  }

  static void Records() {
    Harness.Equal(0x04034b50u, ZIP_ENUMS.LOCAL_HEADER, "LOCAL_HEADER");
    Harness.Equal(0x06054b50u, ZIP_ENUMS.END_OF_CENTRAL_DIRECTORY_SIGN, "END_OF_CENTRAL_DIRECTORY_SIGN");
    using (var record = new ZIPCDFileHeader()) {
      IntPtr start = ZIPCDFileHeader.getCPtr(record).Handle;
      IntPtr field = SWIGTYPE_p_unsigned_short.getCPtr(record.FilenameLength()).Handle;
      Harness.Equal(28L, field.ToInt64() - start.ToInt64(), "FilenameLength's offset");
      Marshal.WriteInt16(field, 46);
      var bytes = new byte[46];
      Marshal.Copy(start, bytes, 0, bytes.Length);
      Harness.Equal(46, bytes[28] | bytes[29] << 8, "FilenameLength");
      Harness.Equal(45, bytes.Count(b => b == 0), "zero bytes beside it");
    }
    // The host hands a 64-bit value to the 32-bit setter: only the low half arrives.
    using (var entry = new ZipFileEntry()) {
      Native.Fn<V_PUL>("CSharp_ZipFileEntry_offset_set")(ZipFileEntry.getCPtr(entry).Handle,
                                                          (1UL << 32) + 5);
      Harness.Equal(5u, entry.offset, "offset");
      entry.offset = 0xFFFFFFFFu;
      Harness.Equal(0xFFFFFFFFu, entry.offset, "offset");
    }
  }

  static void WriteAndRead() {
    string dir = Path.Combine(Path.GetTempPath(), "hostarchives-" + Guid.NewGuid().ToString("N"));
    Directory.CreateDirectory(dir);
    try {
      var data = new byte[50000];
      for (int i = 0; i < data.Length; ++i) data[i] = (byte)(i % 13 + i / 1000);
      string sourcePath = Path.Combine(dir, "source.bin");
      File.WriteAllBytes(sourcePath, data);
      string archive = Path.Combine(dir, "out.zip");

      using (FileHandle output = FileSystem.OpenFile(archive, IFile.MODE.FILE_WRITE, Location_Type.WorkingDir))
      using (FileHandle source = FileSystem.OpenFile(new path(sourcePath), IFile.MODE.FILE_READ,
                                                     Location_Type.WorkingDir)) {
        Harness.Check(output.Valid() && source.Valid(), "both files open");
        using (var writer = new ZipWriter(output)) {
          Harness.Check(writer.AddDirectory("d/"), "AddDirectory");
          Harness.Check(writer.AddFile("d/deflated.bin", source, 8), "AddFile, method 8");
          source.Seek(0);
          Harness.Check(writer.AddFile(new path("stored.bin"), source, 0), "AddFile, method 0");
        }  // the archive is complete once the writer is gone
      }

      using (FileHandle file = FileSystem.OpenFile(new path(archive), IFile.MODE.FILE_READ,
                                                   Location_Type.WorkingDir))
      using (var reader = new ZipReader(file)) {
        Harness.Check(reader.IsValid(), "IsValid");
        Harness.Check(reader.DirExists(new path("d")), "DirExists d");
        Harness.Check(!reader.FileExists(new path("missing.bin")), "FileExists missing");
        Harness.Check(!reader.OpenFile("missing.bin").Valid(), "OpenFile missing");
        foreach (string name in new[] {"d/deflated.bin", "stored.bin"}) {
          using (FileHandle entry = reader.OpenFile(name)) {
            Harness.Check(entry.Valid(), "OpenFile " + name);
            Harness.Equal((uint)data.Length, entry.GetSize(), name + " size");
            IntPtr buffer = Marshal.AllocHGlobal(data.Length);
            Harness.Check(entry.Read(buffer, (uint)data.Length), name + " read");
            var back = new byte[data.Length];
            Marshal.Copy(buffer, back, 0, back.Length);
            Marshal.FreeHGlobal(buffer);
            Harness.Check(back.SequenceEqual(data), name + " contents");
          }
        }
      }
    } finally {
      Directory.Delete(dir, true);
    }
  }

  static void Digest() {
    byte[] message = Encoding.ASCII.GetBytes("The host's own bytes, digested in two parts.");
    IntPtr bytes = Marshal.AllocHGlobal(message.Length);
    IntPtr digest = Marshal.AllocHGlobal(SHA256.DIGEST_SIZE);
    Marshal.Copy(message, 0, bytes, message.Length);
    using (var sha = new SHA256()) {
      sha.init();
      sha.update(bytes, 10);
      sha.update(bytes + 10, (uint)(message.Length - 10));
      sha.final(digest);
    }
    var ours = new byte[SHA256.DIGEST_SIZE];
    Marshal.Copy(digest, ours, 0, ours.Length);
    Marshal.FreeHGlobal(bytes);
    Marshal.FreeHGlobal(digest);

    string file = Path.GetTempFileName();
    File.WriteAllBytes(file, message);
    var start = new ProcessStartInfo("sha256sum", file) { UseShellExecute = false, RedirectStandardOutput = true };
    string expected;
    using (Process p = Process.Start(start)) {
      expected = p.StandardOutput.ReadToEnd().Split(' ')[0];
      p.WaitForExit();
    }
    File.Delete(file);
    Harness.Equal(expected, string.Concat(ours.Select(b => b.ToString("x2"))), "digest");
  }
}
