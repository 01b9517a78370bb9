// The DICOM, directory, processing and application-class proxies as a host uses them: header
// sizes, stack order, the processing drivers' figures, copies against handles into records,
// the about list and refused null arguments.
using System;
using System.IO;
using System.Linq;

static class ToolsTests {
  public static void Run() {
    Harness.Scope("dicom", Dicom);
    Harness.Scope("directories", Directories);
    Harness.Scope("processing", Processing);
    Harness.Scope("about", About);
  }

  static void Dicom() {
    var info = new DICOMFileInfo();
    info.m_iAllocated = 16;
    info.m_iComponentCount = 1;
    // The size is a handle into the record: writing through it is the record's.
    ivec3 size = info.m_ivSize;
    size.x = 512;
    size.y = 512;
    size.z = 1;
    info.SetOffsetToData(1024);
    Harness.Equal(524288u, info.GetDataSize(), "GetDataSize");
    Harness.Equal(1024u, info.GetOffsetToData(), "GetOffsetToData");

    var query = new DICOMQuery();
    try {
      query.Query(new DicomServerInfo(), null);
      Harness.Fail("Query with a null filter: no exception");
    } catch (ArgumentNullException e) {
      Harness.Equal("DicomEntry const & type is null", e.Message, "Message");
    }
    var description = new DICOMReader_Description();
    Harness.Equal(0, description.m_bitDepth, "a new description's bit depth");
  }

  static void Directories() {
    string folder = Path.Combine(Path.GetTempPath(), "ov-stack-" + Guid.NewGuid().ToString("N"));
    Directory.CreateDirectory(folder);
    try {
      foreach (int i in new[] {10, 2, 1, 9, 3})
        File.WriteAllBytes(Path.Combine(folder, string.Format("img_{0:D3}.tif", i)), new byte[0]);
      var stack = new DirectoryDescription();
      stack.InspectByReferenceFile(Path.Combine(folder, "img_002.tif"));
      Harness.Equal(DirectoryDescription.FileType.TIFF, stack.GetFileType(), "GetFileType");
      var names = stack.GetFileList().Select(Path.GetFileName).ToList();
      Harness.SequenceEqual(new[] {"img_001.tif", "img_002.tif", "img_003.tif", "img_009.tif",
                                   "img_010.tif"}, names, "GetFileList");
      stack.SetKeyPos(-1);
      Harness.SequenceEqual(names, stack.GetFileList().Select(Path.GetFileName).ToList(),
                            "after SetKeyPos(-1)");
    } finally {
      Directory.Delete(folder, true);
    }
  }

  static void Processing() {
    var driver = new ConversionDriver();
    Harness.Equal(67108864ul, driver.GetMaxBlockSize(), "GetMaxBlockSize");
    Harness.Equal(0ul, driver.GetRAMLimit(), "GetRAMLimit before SetInput");
    Harness.Check(driver.GetRemainingTime() >= 0.0f, "GetRemainingTime never negative");

    // The position sum is a copy the proxy owns; a block's raster is a handle into it.
    var stat = new MaskStat();
    using (dvec3 first = stat.voxelPositionsFromCenterSum, second = stat.voxelPositionsFromCenterSum)
      Harness.Check(dvec3.getCPtr(first).Handle != dvec3.getCPtr(second).Handle, "two copies");
    try {
      stat.voxelPositionsFromCenterSum = null;
      Harness.Fail("a null position sum: no exception");
    } catch (ArgumentNullException e) {
      Harness.Equal("Attempt to dereference null glm::dvec3", e.Message, "Message");
    }
    var block = new Block();
    Harness.Equal(Raster.getCPtr(block.raster).Handle, Raster.getCPtr(block.raster).Handle,
                  "a block's raster is one handle into the block");

    var registration = new ElastixRegistration();
    try {
      registration.AddImageSeries(null);
      Harness.Fail("AddImageSeries(null): no exception");
    } catch (ArgumentNullException e) {
      Harness.Equal("std::vector< std::string > const & type is null", e.Message, "Message");
    }
  }

  static void About() {
    var parser = new AboutJSONParser();
    var entry = parser.GetLicenseEntry("no such library");
    Harness.Equal("", entry.name, "name");
    Harness.Equal("", entry.license, "license");
    Harness.Equal("", entry.website, "website");
    var record = new AboutJSONParser_LicenseJson();
    record.OrvantaLibs.Add(new AboutJSONParser_AboutLicenseEntry());
    Harness.Equal(1, record.OrvantaLibs.Count, "the list field is the record's own");
  }
}
