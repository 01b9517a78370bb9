// The data-library and presentation proxies as a host uses them, without touching the disk:
// the header's version word and enciphered bit, file kinds told by extension, records whose
// parts are handles into them, new records at zero, and null arguments refused with the
// messages the host's users know.
using System;

static class LibraryTests {
  public static void Run() {
    Harness.Scope("header", Header);
    Harness.Scope("file kinds", FileKinds);
    Harness.Scope("records", Records);
    Harness.Scope("refusals", Refusals);
  }

  static void Header() {
    var header = new PresentationFile_PresentationFileHeader();
    Harness.Equal(0u, header.formatVersion, "a new header's version word");
    header.formatVersion = 0x8003;
    Harness.Equal((ushort)3, header.GetVersion(), "GetVersion of 0x8003");
    Harness.Equal(true, header.IsEncrypted(), "IsEncrypted of 0x8003");
    header.SetEncrypted(false);
    Harness.Equal(3u, header.formatVersion, "SetEncrypted(false)");
    header.SetEncrypted(true);
    Harness.Equal(0x8003u, header.formatVersion, "SetEncrypted(true)");
    header.formatVersion = 0x18005;
    Harness.Equal(0x8005u, header.formatVersion, "only the low 16 bits are kept");
    header.title = "Zürich";
    Harness.Equal("Zürich", header.title, "title");
  }

  static void FileKinds() {
    var supplemental = new[] {Tuple.Create("slide.PNG", 1), Tuple.Create("slide.png", 1),
                              Tuple.Create("view.ovc", 2), Tuple.Create("lesson", 3),
                              Tuple.Create("photo.jpg", 0)};
    foreach (var c in supplemental)
      Harness.Equal((SupplementalLibrary.SupplementalFileFormat)c.Item2,
                    SupplementalLibrary.GetFileFormat(new path(c.Item1)), c.Item1);
    var presentation = new[] {Tuple.Create("a.png", PresentationFile.SupplementaryFileFormat.PNG),
                              Tuple.Create("a.JPG", PresentationFile.SupplementaryFileFormat.JPEG),
                              Tuple.Create("a.pdf", PresentationFile.SupplementaryFileFormat.PDF),
                              Tuple.Create("a.OVC", PresentationFile.SupplementaryFileFormat.OVC),
                              Tuple.Create("a.txt", PresentationFile.SupplementaryFileFormat.Unknown)};
    foreach (var c in presentation)
      Harness.Equal(c.Item2, PresentationLibrary.GetFileFormat(new path(c.Item1)), c.Item1);
    Harness.Equal("sparse", VolumeLibrary_LibraryEntry.GetTypeString(VolumeLibrary_LibraryEntry.Type.SPARSE),
                  "GetTypeString(1)");
    Harness.Equal("", VolumeLibrary_LibraryEntry.GetTypeString((VolumeLibrary_LibraryEntry.Type)7),
                  "GetTypeString(7)");
  }

  static void Records() {
    var file = new PresentationFile();
    // The header is a handle into the record: writing through it is the record's.
    PresentationFile_PresentationFileHeader header = file.header_get();
    header.author = "Ann";
    Harness.Equal("Ann", file.header_get().author, "author through the handle");
    var tags = new StringList();
    tags.Add("cells");
    file.tags_set(tags);
    tags.Add("later");
    Harness.Equal(1, file.tags_get().Count, "the record holds a copy");
    file.tags_set(file.tags_get());
    Harness.Equal(1, file.tags_get().Count, "its own list is left as it is");
    var order = new PresentationOrder();
    order.Add(PresentationFile.PresentationItemType.LearningModuleItem);
    file.presentationOrder_set(order);
    Harness.Equal(PresentationFile.PresentationItemType.LearningModuleItem, file.presentationOrder_get()[0],
                  "presentationOrder");

    var info = new PresentationFile_PresentationInfo();
    info.index = 7;
    Harness.Equal(7u, info.index, "PresentationInfo.index");
    var exercise = new PresentationFile_ExerciseInfo();
    Harness.Equal(0, exercise.type_get(), "a new exercise record's type");
    exercise.type_set(4);
    Harness.Equal(4, exercise.type_get(), "the kind set");

    var entry = new VolumeLibrary_LibraryEntry();
    Harness.Equal(VolumeLibrary_LibraryEntry.Signed.UNKNOWN, entry.isSigned, "isSigned");
    Harness.Equal(true, entry.local, "local");
    Harness.Equal(false, entry.mandatory, "mandatory");
    var published = new PresentationEntry();
    Harness.Equal(0, published.id, "a new published entry's id");
    Harness.Equal("", published.dataURL, "dataURL");
    var supplemental = new SupplementalLibrary_SupplementalFileEntry();
    supplemental.path_set(new path("supplemental/a.png"));
    Harness.Equal("supplemental/a.png", supplemental.path_get().string_(), "path");

    var scripts = new TeleprompterScriptLibrary();
    scripts.SetIsDirty(true);
    Harness.Equal(true, scripts.GetIsDirty(), "GetIsDirty after SetIsDirty(true)");
  }

  static void Refuses(string what, string message, Action call) {
    try {
      call();
      Harness.Fail(what + ": no exception");
    } catch (ArgumentNullException e) {
      Harness.Equal(message, e.Message, what);
    }
  }

  static void Refusals() {
    Refuses("PresentationLibrary.GetFileFormat(null)",
            "Attempt to dereference null boost::filesystem::path",
            () => PresentationLibrary.GetFileFormat(null));
    Refuses("SupplementalLibrary.GetFileFormat(null)",
            "boost::filesystem::path const & type is null",
            () => SupplementalLibrary.GetFileFormat(null));
    var library = new PresentationLibrary();
    Refuses("ImportFile(null)", "Attempt to dereference null boost::filesystem::path const",
            () => library.ImportFile(null));
    Refuses("SetThumbnailImage(path, null)", "Attempt to dereference null Raster",
            () => library.SetThumbnailImage(new path("presentation/a.ovp"), null));
    Refuses("CreatePresentationFile(..., null order, ...)",
            "std::vector< PresentationFile::PresentationItemType > const & type is null",
            () => library.CreatePresentationFile("t", "a", "d", 1, new NarrationProjectList(),
                                                 new SupplementaryFileList(), null,
                                                 new NarrationsList(), new LearningModuleList()));
    Refuses("new PresentationManager(null)", "Attempt to dereference null Core",
            () => new PresentationManager(null));
    Refuses("ShaderSettingLibrary.AddShaderSetting(name, null)", "ProjectIO::Project & type is null",
            () => new ShaderSettingLibrary().AddShaderSetting("warm", null));
    var file = new PresentationFile();
    Refuses("PresentationFile.tags = null", "Attempt to dereference null std::vector< std::string >",
            () => file.tags_set(null));
  }
}
