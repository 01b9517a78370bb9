"""The volume library and its entries, presentation files and the presentation library,
learning modules: what scripts reach of them and how the library file changes."""

import json
import os
import subprocess
import unittest
import zipfile

import ovpytest
import _ovpy
import ovpy
from test_module import run_python

# The one library file every library object reads and writes; ovpytest points the program-
# data folder into the test's scratch home, so the user's library is never touched.
LIBRARY_FILE = os.path.join(os.environ["XDG_STATE_HOME"], "Orvanta", "OrvantaProjectsLibrary.json")


def overload_text(row, prototypes):
    return (f"Wrong number or type of arguments for overloaded function '{row}'.\n"
            "  Possible C/C++ prototypes are:\n" + "".join(f"    {p}\n" for p in prototypes))


def jq(program, path=LIBRARY_FILE):
    """The value that jq's program selects from a JSON file, read back as Python's."""
    result = subprocess.run(["jq", "-c", program, path], capture_output=True, text=True, check=True)
    return json.loads(result.stdout)


def entry(name, path="", folder=""):
    e = ovpy.LibraryEntry()
    e.name, e.path, e.displayPath = name, path, folder
    return e


class LibraryCase(ovpytest.Case):
    """Every test starts from an empty library file."""

    def setUp(self):
        os.makedirs(os.path.dirname(LIBRARY_FILE), exist_ok=True)
        with open(LIBRARY_FILE, "w") as empty:
            empty.write("{}")
        self.library = ovpy.VolumeLibrary()


class VolumeLibraryTest(LibraryCase):
    def test_a_new_library_reads_nothing_until_reloaded(self):
        writer = ovpy.VolumeLibrary()
        writer.PutEntry(entry("a", "/p/a.ovg"))
        writer.AddFolder("f")
        fresh = ovpy.VolumeLibrary()
        self.assertEqual(len(fresh.GetLibraryEntries()), 0)
        self.assertEqual(list(fresh.GetFolders()), [])
        fresh.ReloadLibrary()
        self.assertEqual([e.name for e in fresh.GetLibraryEntries()], ["a"])
        self.assertEqual(list(fresh.GetFolders()), ["f"])
        self.assertEqual(fresh.GetFilePath(), LIBRARY_FILE)

    def test_lookups_of_unknown_names_give_the_empty_entry(self):
        for what, lookup in (("name", self.library.GetEntry), ("hash", self.library.GetProjectByHash),
                             ("path", self.library.GetEntryFromPath)):
            with self.subTest(lookup=what):
                e = lookup("nothing")
                self.assertIsInstance(e, ovpy.LibraryEntry)
                self.assertEqual(
                    (e.type, e.path, e.displayPath, e.notes, e.name, e.voxelSize, e.thumbnail,
                     e.creationDate, e.dataType, e.isSigned, e.grade, e.mandatory, e.local),
                    (0, "", "", "", "", "", "", "", "", 2, 0, False, True))
        self.assertEqual(self.library.GetHashByProject("nothing"), "")
        self.assertFalse(self.library.HasEntry("nothing"))
        self.assertFalse(self.library.HasProjectFile("nothing"))
        self.assertEqual(self.library.RenameEntry("new", "/no/such.ovg"), "")

    def test_entries_and_hashes(self):
        self.library.PutEntry(entry("b", "/p/b.ovg"), "h2")
        self.library.PutEntry(entry("a", "/p/a.ovg"), "h1", False)
        self.library.PutEntry(entry("", "/p/nameless.ovg"), "h3")  # an empty name is not stored
        self.assertEqual([e.name for e in self.library.GetLibraryEntries()], ["a", "b"])
        self.assertEqual(self.library.GetProjectByHash("h1").path, "/p/a.ovg")
        self.assertEqual(self.library.GetHashByProject("b"), "h2")
        self.assertEqual(self.library.GetEntryFromPath("/p/b.ovg").name, "b")
        self.assertTrue(self.library.HasProjectFile("/p/a.ovg"))
        # A returned entry is a copy: changing it changes the library only when put back.
        copy = self.library.GetEntry("a")
        copy.notes = "changed"
        self.assertEqual(self.library.GetEntry("a").notes, "")
        self.library.PutEntry(copy)
        self.assertEqual(jq('.Projects.a.notes'), "changed")
        self.assertEqual(jq('.Hashes'), {"h1": "a", "h2": "b"})
        self.library.DeleteEntry("a")
        self.assertEqual(jq('.Projects | keys'), ["b"])
        self.assertEqual(jq('.Hashes'), {"h2": "b"})

    def test_folders(self):
        self.library.AddFolder("f")
        self.assertIn("f", jq('.Folders'))
        self.library.AddFolder("s", True, False)  # synced, not saved
        self.assertEqual(list(self.library.GetFolders(True)), ["s"])
        self.assertEqual(jq('.SyncedFolders'), [])
        self.library.UpdateFolder("f", "g")
        self.assertEqual(jq('.Folders'), ["g"])
        self.library.PutEntry(entry("in", "/p/in.ovg", "g"))
        self.library.DeleteFolder("g", False)
        self.assertTrue(self.library.HasEntry("in"))
        self.library.AddFolder("g")
        self.library.DeleteFolder("g")
        self.assertFalse(self.library.HasEntry("in"))
        self.assertEqual(jq('.Folders'), [])

    def test_entries_made_from_a_path_are_not_stored_but_add_their_folder(self):
        made = self.library.CreateEntryFromPath("/p/x.ovg", "x", "new")
        self.assertEqual((made.path, made.name, made.displayPath, made.isSigned, made.local),
                         ("/p/x.ovg", "x", "new", 2, True))
        self.assertFalse(self.library.HasEntry("x"))
        self.assertEqual(jq('.Folders'), ["new"])
        self.library.CreateEntryFromPath("/p/y.ovg", "y", "synced", True)
        self.assertEqual(jq('.SyncedFolders'), ["synced"])

    def test_importing_projects(self):
        folder = ovpytest.scratch_folder()
        notes = os.path.join(folder, "notes.txt")
        with open(notes, "w") as text:
            text.write("not a project")
        self.assertIs(self.library.ImportProject(notes), False)
        self.assertIs(self.library.ImportProject(ovpy.path(notes)), False)
        project = ovpytest.sample_project(folder, "scan")
        self.assertIs(self.library.ImportProject(ovpy.path(project)), True)
        imported = self.library.GetEntry("scan")
        self.assertEqual((imported.path, imported.isSigned), (project, 0))
        self.assertEqual(jq('.Projects.scan.path'), project)
        # Renaming moves the project's files beside it.
        renamed = self.library.RenameEntry("moved", project)
        self.assertEqual(renamed, os.path.join(os.path.dirname(project), "moved.ovg"))
        self.assertTrue(os.path.exists(renamed))
        self.assertFalse(os.path.exists(project))
        self.assertEqual([e.name for e in self.library.GetLibraryEntries()], ["moved"])

    def test_the_remote_project_callback(self):
        self.assertIsNone(self.library.SetRemoteProjectOpenedCallback(None))
        self.assertIsNone(self.library.TriggerRemoteProjectOpenedCallback("p"))
        self.assertRaisesText(
            TypeError, "in method 'VolumeLibrary_SetRemoteProjectOpenedCallback', argument 2 of "
                       "type 'CSharpCallback *'",
            self.library.SetRemoteProjectOpenedCallback, "p")

    def test_refused_arguments(self):
        lib = self.library
        get_folders = overload_text("VolumeLibrary_GetFolders", [
            "VolumeLibrary::GetFolders(bool) const", "VolumeLibrary::GetFolders() const"])
        put_entry = overload_text("VolumeLibrary_PutEntry", [
            "VolumeLibrary::PutEntry(VolumeLibrary::LibraryEntry const &,std::string const &,bool)",
            "VolumeLibrary::PutEntry(VolumeLibrary::LibraryEntry const &,std::string const &)",
            "VolumeLibrary::PutEntry(VolumeLibrary::LibraryEntry const &)"])
        import_project = overload_text("VolumeLibrary_ImportProject", [
            "VolumeLibrary::ImportProject(fs::path)", "VolumeLibrary::ImportProject(std::string)"])
        delete_folder = overload_text("VolumeLibrary_DeleteFolder", [
            "VolumeLibrary::DeleteFolder(std::string const &,bool const,bool,bool)",
            "VolumeLibrary::DeleteFolder(std::string const &,bool const,bool)",
            "VolumeLibrary::DeleteFolder(std::string const &,bool const)",
            "VolumeLibrary::DeleteFolder(std::string const &)"])
        cases = [
            (_ovpy.VolumeLibrary_GetFolders, (lib, 1), TypeError, get_folders),
            (_ovpy.VolumeLibrary_GetFolders, (lib, True, False), TypeError,
             "VolumeLibrary_GetFolders expected at most 2 arguments, got 3\n"
             "Additional information:\n" + get_folders),
            (_ovpy.VolumeLibrary_GetFolders, ("x",), TypeError, get_folders),
            (_ovpy.VolumeLibrary_PutEntry, (lib, None), TypeError, put_entry),
            (_ovpy.VolumeLibrary_DeleteFolder, (lib, "f", 1), TypeError, delete_folder),
            (_ovpy.VolumeLibrary_ImportProject, (lib, 1), TypeError, import_project),
            (_ovpy.VolumeLibrary_ImportProject, (lib, None), TypeError,
             "in method 'VolumeLibrary_ImportProject', argument 2 of type 'std::string'"),
            (_ovpy.VolumeLibrary_CreateEntryFromPath, (lib, None, "n"), TypeError,
             "in method 'VolumeLibrary_CreateEntryFromPath', argument 2 of type 'std::string'"),
            (_ovpy.VolumeLibrary_UpdateFolder, (lib, None, "n"), ValueError,
             "invalid null reference in method 'VolumeLibrary_UpdateFolder', argument 2 of type "
             "'std::string const &'"),
            (_ovpy.VolumeLibrary_AddFolder, (lib, None), ValueError,
             "invalid null reference in method 'VolumeLibrary_AddFolder', argument 2 of type "
             "'std::string const &'"),
            (_ovpy.VolumeLibrary_RenameEntry, (lib, "n", 3), TypeError,
             "in method 'VolumeLibrary_RenameEntry', argument 3 of type 'std::string const &'"),
            (_ovpy.VolumeLibrary_GetEntry, ("x", "n"), TypeError,
             "in method 'VolumeLibrary_GetEntry', argument 1 of type 'VolumeLibrary *'"),
            (_ovpy.VolumeLibrary_GetLibraryEntries, (ovpy.StringList(),), TypeError,
             "in method 'VolumeLibrary_GetLibraryEntries', argument 1 of type 'VolumeLibrary const *'"),
            (_ovpy.delete_VolumeLibrary, ("x",), TypeError,
             "in method 'delete_VolumeLibrary', argument 1 of type 'VolumeLibrary *'"),
        ]
        for function, arguments, error, text in cases:
            with self.subTest(function=function.__name__, arguments=arguments[1:]):
                self.assertRaisesText(error, text, function, *arguments)
        self.assertIsNone(_ovpy.delete_VolumeLibrary(None))
        self.assertEqual(jq('.'), {})  # no refused call wrote the file


class LibraryEntryTest(ovpytest.Case):
    def test_type_strings(self):
        for value, text in ((0, "dense"), (1, "sparse"), (True, "sparse"), (2, ""), (-1, "")):
            with self.subTest(value=value):
                self.assertEqual(_ovpy.LibraryEntry_GetTypeString(value), text)
        for value, error in ((2**31, OverflowError), ("dense", TypeError)):
            with self.subTest(value=value):
                self.assertRaisesText(
                    error, "in method 'LibraryEntry_GetTypeString', argument 1 of type "
                           "'VolumeLibrary::LibraryEntry::Type'",
                    _ovpy.LibraryEntry_GetTypeString, value)

    def test_constants(self):
        self.assertEqual(
            [_ovpy.LibraryEntry_NOT_SIGNED, _ovpy.LibraryEntry_SIGNED, _ovpy.LibraryEntry_UNKNOWN,
             _ovpy.LibraryEntry_DENSE, _ovpy.LibraryEntry_SPARSE], [0, 1, 2, 0, 1])

    def test_fields_store_what_they_are_given(self):
        e = ovpy.LibraryEntry()
        cases = [("type", 7), ("type", -2**31), ("isSigned", 5), ("grade", False),
                 ("grade", 2**31 - 1), ("mandatory", True), ("local", False),
                 ("notes", "Zellkerne, Maß 3 µm"), ("notes", ""), ("path", "/a/b.ovg")]
        for field, value in cases:
            with self.subTest(field=field, value=value):
                setattr(e, field, value)
                self.assertEqual(getattr(e, field), value)
                self.assertIs(type(getattr(e, field)), type(value) if type(value) is not bool
                              or field in ("mandatory", "local") else int)

    def test_refused_values_keep_the_field(self):
        e = ovpy.LibraryEntry()
        e.displayPath, e.type, e.mandatory = "kept", 1, False
        cases = [
            ("type_set", 2**31, OverflowError, "argument 2 of type 'VolumeLibrary::LibraryEntry::Type'"),
            ("type_set", 1.0, TypeError, "argument 2 of type 'VolumeLibrary::LibraryEntry::Type'"),
            ("isSigned_set", -2**31 - 1, OverflowError,
             "argument 2 of type 'VolumeLibrary::LibraryEntry::Signed'"),
            ("grade_set", "1", TypeError, "argument 2 of type 'int'"),
            ("mandatory_set", 1, TypeError, "argument 2 of type 'bool'"),
            ("notes_set", 3, TypeError, "argument 2 of type 'std::string const &'"),
            ("displayPath_set", None, ValueError, "argument 2 of type 'std::string const &'"),
        ]
        for setter, value, error, text in cases:
            with self.subTest(setter=setter, value=value):
                prefix = "invalid null reference " if value is None else ""
                self.assertRaisesText(error, f"{prefix}in method 'LibraryEntry_{setter}', {text}",
                                      getattr(_ovpy, f"LibraryEntry_{setter}"), e, value)
        self.assertEqual((e.displayPath, e.type, e.mandatory), ("kept", 1, False))

    def test_no_entry(self):
        self.assertIsNone(_ovpy.LibraryEntry_name_set(None, "x"))
        self.assertRaisesText(
            TypeError, "in method 'LibraryEntry_name_set', argument 2 of type 'std::string const &'",
            _ovpy.LibraryEntry_name_set, None, 1)
        self.assertRaisesText(
            TypeError, "in method 'LibraryEntry_path_get', argument 1 of type "
                       "'VolumeLibrary::LibraryEntry *'", _ovpy.LibraryEntry_path_get, "x")

    def test_an_element_of_an_entry_list_changes_in_place(self):
        entries = ovpy.VolumeLibraryList([entry("a"), entry("b")])
        for element in (entries[0], entries.front(), entries.back()):
            with self.subTest(name=element.name):
                element.grade += 4
                self.assertIs(getattr(element, "__swig_container"), entries)
        self.assertEqual([e.grade for e in entries], [8, 4])


class PresentationTest(LibraryCase):
    def test_files_that_are_not_presentations(self):
        folder = ovpytest.scratch_folder()
        notes = os.path.join(folder, "notes.txt")
        with open(notes, "w") as text:
            text.write("x")
        library = ovpy.PresentationLibrary()
        for given in (notes, ovpy.path(notes), os.path.join(folder, "missing.zip")):
            with self.subTest(given=given):
                self.assertEqual(library.ImportPresentation(given), "File type is not a presentation")
        self.assertRaisesText(
            TypeError, "in method 'PresentationLibrary_ImportPresentation', argument 2 of type "
                       "'std::string'", library.ImportPresentation, None)
        self.assertRaisesText(
            TypeError, overload_text("PresentationLibrary_ImportPresentation", [
                "PresentationLibrary::ImportPresentation(std::string)",
                "PresentationLibrary::ImportPresentation(boost::filesystem::path)"]),
            library.ImportPresentation, 1)

    def test_an_archive_writes_nothing_outside_its_folder(self):
        outer = ovpytest.scratch_folder()
        inner = os.path.join(outer, "inner")
        os.makedirs(inner)
        archive = os.path.join(inner, "bundle.zip")
        with zipfile.ZipFile(archive, "w") as packed:
            packed.writestr("../x.ovp", b"escaped")
            packed.writestr("../../y.ovp", b"escaped")
            packed.writestr("kept.txt", b"inside")
        library = ovpy.PresentationLibrary()
        self.assertEqual(library.ImportPresentation(archive), "Presentation successfully added.")
        self.assertEqual(sorted(os.listdir(outer)), ["inner"])
        self.assertEqual(sorted(os.listdir(inner)), ["bundle", "bundle.zip"])
        self.assertEqual(os.listdir(os.path.join(inner, "bundle")), ["kept.txt"])

    def test_a_written_presentation_reads_back_from_the_library(self):
        projects = ovpy.NarrationProjectList([ovpy.NarrationProject()])
        projects[0].name, projects[0].hash = "scan", "h1"
        narrations = ovpy.NarrationList(1)
        narrations[0].narrationName, narrations[0].narrationDurationSeconds = "intro", 12
        order = ovpy.PresentationItemTypeList(1)
        ovpy.PresentationFileWriter.WriteFile(
            "talk", "me", "about", 7, projects, ovpy.SupplementaryFileList(), order, narrations,
            lessons())
        library = ovpy.PresentationLibrary()
        self.assertFalse(library.HasFile("talk.ovp"))
        library.ReloadLibrary()
        self.assertTrue(library.HasFile("talk.ovp"))
        self.assertEqual(jq('[.Presentations[].FileName]', os.path.join(
            os.path.dirname(LIBRARY_FILE), "presentationLibrary.json")), ["talk.ovp"])
        read = library.GetPresentationFile("talk.ovp")
        header = read.header
        self.assertEqual((header.title, header.author, header.description, header.minBuildNumber,
                          header.GetVersion(), header.IsEncrypted()), ("talk", "me", "about", 7, 3, False))
        self.assertEqual([(p.name, p.hash) for p in read.projects], [("scan", "h1")])
        self.assertEqual([(n.narrationName, n.narrationDurationSeconds) for n in read.narrations],
                         [("intro", 12)])
        self.assertEqual([m.GetName() for m in read.learningModules], ["one", "two"])
        self.assertEqual(list(read.presentationOrder), [_ovpy.PresentationFile_NarrationItem])
        self.assertRaisesText(RuntimeError, "Invalid name: a/b", ovpy.PresentationFileWriter.WriteFile,
                              "a/b", "", "", 0, projects, ovpy.SupplementaryFileList(), order,
                              narrations, ovpy.LearningModuleList())

    def test_created_presentations_stay_in_their_folder(self):
        library = ovpy.PresentationLibrary()
        made = library.CreatePresentationFile(
            "made", "me", "", 0, ovpy.NarrationProjectList(), ovpy.SupplementaryFileList(),
            ovpy.PresentationItemTypeList(), ovpy.NarrationList(), ovpy.LearningModuleList())
        self.assertEqual(made.string(), "presentation/made.ovp")
        self.assertTrue(library.HasFile("made.ovp"))
        data_root = os.path.dirname(LIBRARY_FILE)
        # Names that would leave the presentation folder change nothing.
        for given in ("../OrvantaProjectsLibrary.json", "presentation/../OrvantaProjectsLibrary.json"):
            with self.subTest(given=given):
                library.RemoveFile(ovpy.path(given))
                self.assertTrue(os.path.exists(LIBRARY_FILE))
        self.assertTrue(library.CreatePresentationFile(
            "../escape", "", "", 0, ovpy.NarrationProjectList(), ovpy.SupplementaryFileList(),
            ovpy.PresentationItemTypeList(), ovpy.NarrationList(), ovpy.LearningModuleList()).empty())
        self.assertFalse(os.path.exists(os.path.join(data_root, "escape.ovp")))
        library.RemoveFile(ovpy.path("presentation/made.ovp"))
        self.assertFalse(library.HasFile("made.ovp"))
        self.assertFalse(os.path.exists(os.path.join(data_root, "presentation", "made.ovp")))

    def test_records(self):
        header = ovpy.PresentationFileHeader()
        header.SetEncrypted(True)
        self.assertEqual((header.IsEncrypted(), header.GetVersion(), header.formatVersion),
                         (True, 3, 0x8003))
        self.assertEqual(ovpy.PresentationLibrary.GetFileFormat(ovpy.path("a.PDF")),
                         _ovpy.PresentationFile_PDF)
        info = ovpy.PresentationInfo()
        info.type, info.index = _ovpy.PresentationFile_LearningModuleItem, 2**40
        self.assertEqual((info.type, info.index), (1, 2**40))
        self.assertEqual(ovpy.ExerciseInfo().type, 2048)  # no exercise yet
        self.assertEqual(ovpy.LearningModule().GetName(), "")
        self.assertIsInstance(ovpy.Narration().GetRaster(), ovpy.Raster)

    def test_a_field_handle_keeps_its_record_alive_and_refuses_none(self):
        presentation = ovpy.PresentationFile()
        header = presentation.header
        del presentation
        header.title = "still here"
        self.assertEqual(getattr(header, "title"), "still here")
        presentation = ovpy.PresentationFile()
        for field in ("header", "tags", "preview", "projects"):
            with self.subTest(field=field):
                self.assertRaisesText(
                    ValueError, f"invalid null reference in method 'PresentationFile_{field}_set', "
                                "argument 2 of type '" + {
                                    "header": "PresentationFile::PresentationFileHeader *",
                                    "tags": "std::vector< std::string,std::allocator< std::string > > *",
                                    "preview": "QF::FileHandle *",
                                    "projects": "std::vector< PresentationFile::NarrationProject,"
                                                "std::allocator< PresentationFile::NarrationProject > > *",
                                }[field] + "'",
                    getattr(_ovpy, f"PresentationFile_{field}_set"), presentation, None)
        # Assigning a list field leaves the references into the old list stale.
        presentation.tags = ovpy.StringList(["a"])
        projects = presentation.projects
        projects.append(ovpy.NarrationProject())
        element = projects[0]
        presentation.projects = ovpy.NarrationProjectList(40)
        self.assertRaisesText(ValueError, "element reference is stale: its container was changed",
                              getattr, element, "name")
        self.assertEqual((list(presentation.tags), len(presentation.projects)), (["a"], 40))


def lessons():
    """The two learning modules "one" and "two", read from an author's file."""
    path = os.path.join(ovpytest.scratch_folder(), "modules.xml")
    with open(path, "w") as xml:
        xml.write('<LearningModule name="one"/><LearningModule name="two"/>')
    return ovpy.LearningModuleLoader(None).LoadFromXML(path)


class OpaqueResultTest(ovpytest.Case):
    def test_results_without_a_class_are_freed_silently(self):
        out, err = run_python(
            "import _ovpy\n"
            "for i in range(3):\n"
            "    exercises = _ovpy.LearningModule_GetExercises(_ovpy.new_LearningModule())\n"
            "    entries = _ovpy.PresentationLibrary_GetEntries(_ovpy.new_PresentationLibrary())\n"
            "    exercise = _ovpy.ExerciseInfo_exercise_get(_ovpy.new_ExerciseInfo())\n"
            "    del exercises, entries, exercise\n"
            "print('done')\n")
        self.assertEqual((out, err), ("done\n", ""))


class LearningModuleLoaderTest(ovpytest.Case):
    def test_a_missing_file_gives_no_modules_and_says_so(self):
        loader = ovpy.LearningModuleLoader(None)
        modules = loader.LoadFromXML(os.path.join(ovpytest.scratch_folder(), "missing.xml"))
        self.assertEqual(len(modules), 0)
        self.assertEqual(loader.GetErrorMessage(), "  The file is invalid")

    def test_modules_are_read_in_document_order(self):
        self.assertEqual([m.GetName() for m in lessons()], ["one", "two"])


if __name__ == "__main__":
    unittest.main()
