"""The framework's files from Python: byte transfers through handles with their buffer checks,
compressed blocks checked with python3-lz4, handles without a file, the file-system probes,
listing, copying and opening under locations, and the overload refusals."""

import os
import socket
import struct
import unittest

import lz4.block

import ovpytest
import _ovpy
import ovpy

NO_FILE = "in method '{}', the handle holds no open file"


def overloads(row, prototypes):
    return (f"Wrong number or type of arguments for overloaded function '{row}'.\n"
            "  Possible C/C++ prototypes are:\n" + "".join(f"    {p}\n" for p in prototypes))


def probe_overloads(name):
    return overloads(f"FileSystem_{name}", [
        f"QF::FileSystem::{name}(boost::filesystem::path const{'' if name == 'IsLocal' else ' &'},"
        "QF::Location::Type)",
        f"QF::FileSystem::{name}(boost::filesystem::path const{'' if name == 'IsLocal' else ' &'})"])


OVERLOADS = {
    "FileSystem_OpenFile": overloads("FileSystem_OpenFile", [
        f"QF::FileSystem::OpenFile({t}{rest})"
        for t in ("char const *", "std::string const &", "boost::filesystem::path const &")
        for rest in (",QF::IFile::MODE,QF::Location::Type", ",QF::IFile::MODE", "")]),
    "FileSystem_OpenFileAuto": overloads("FileSystem_OpenFileAuto", [
        "QF::FileSystem::OpenFileAuto(boost::filesystem::path const &,QF::IFile::MODE)",
        "QF::FileSystem::OpenFileAuto(boost::filesystem::path const &)"]),
    "FileSystem_Copy": overloads("FileSystem_Copy", [
        "QF::FileSystem::Copy(boost::filesystem::path const &,QF::Location::Type,"
        "boost::filesystem::path const &,QF::Location::Type)",
        "QF::FileSystem::Copy(boost::filesystem::path const &,QF::Location::Type,"
        "boost::filesystem::path const &)"]),
    "FileSystem_IsDirectory": probe_overloads("IsDirectory"),
    "FileSystem_IsFile": probe_overloads("IsFile"),
    "FileSystem_IsNonEmptyFile": probe_overloads("IsNonEmptyFile"),
    "FileSystem_IsLocal": probe_overloads("IsLocal"),
    "FileSystem_GetFileList": overloads("FileSystem_GetFileList", [
        "QF::FileSystem::GetFileList(std::string const &,"
        f"std::vector< std::string,std::allocator< std::string > > &{rest})"
        for rest in (",bool", "")]),
    "FileHandle_Read": overloads("FileHandle_Read", [
        "QF::FileHandle::Read(char *,size_t,size_t *) const", "QF::FileHandle::Read(char *,size_t) const"]),
    "FileHandle_ReadCompressed": overloads("FileHandle_ReadCompressed", [
        "QF::FileHandle::ReadCompressed(char *,size_t,size_t *) const",
        "QF::FileHandle::ReadCompressed(char *,size_t) const"]),
    "FileHandle_Write": overloads("FileHandle_Write", [
        "QF::FileHandle::Write(char const *,size_t)", "QF::FileHandle::Write(wchar_t const *,size_t)"]),
    "IFile_Read": overloads("IFile_Read", [
        "QF::IFile::Read(char *,size_t,size_t *) const", "QF::IFile::Read(char *,size_t) const"]),
    "IFile_Write": overloads("IFile_Write", [
        "QF::IFile::Write(char const *,size_t)", "QF::IFile::Write(wchar_t const *,size_t)"]),
    "new_FileHandle": overloads("new_FileHandle", [
        "QF::FileHandle::FileHandle()",
        "QF::FileHandle::FileHandle(QF::IFile *,boost::filesystem::path const &)"]),
}
# The longest form of each, for the count error.
MOST = {"FileSystem_OpenFile": 3, "FileSystem_OpenFileAuto": 2, "FileSystem_Copy": 4,
        "FileSystem_IsDirectory": 2, "FileSystem_IsFile": 2, "FileSystem_IsNonEmptyFile": 2,
        "FileSystem_IsLocal": 2, "FileSystem_GetFileList": 3, "FileHandle_Read": 4,
        "FileHandle_ReadCompressed": 4, "FileHandle_Write": 3, "IFile_Read": 4, "IFile_Write": 3,
        "new_FileHandle": 2}


def open_file(path, mode=_ovpy.IFile_FILE_READ):
    return _ovpy.FileSystem_OpenFile(ovpy.path(path), mode, _ovpy.Location_WorkingDir)


def written(path, *writes):
    """Writes each (data, size) through a new handle; the results and the file's bytes."""
    handle = open_file(path, _ovpy.IFile_FILE_WRITE)
    results = [_ovpy.FileHandle_Write(handle, data, size) for data, size in writes]
    _ovpy.delete_FileHandle(handle)
    with open(path, "rb") as file:
        return results, file.read()


class TransferTest(ovpytest.Case):
    def setUp(self):
        self.folder = ovpytest.scratch_folder()
        self.path = os.path.join(self.folder, "bytes.bin")

    def test_writes_take_size_bytes_of_the_str_and_its_terminator(self):
        cases = [
            ("abc", 3, b"abc"),
            ("abc", 4, b"abc\0"),
            ("é", 3, b"\xc3\xa9\0"),
            ("", 0, b""),
            (None, 0, b""),  # None chooses the wide form, which writes nothing here
        ]
        for data, size, expected in cases:
            with self.subTest(data=data, size=size):
                self.assertEqual(written(self.path, (data, size)), ([True], expected))

    def test_a_write_beyond_the_buffer_writes_nothing(self):
        handle = open_file(self.path, _ovpy.IFile_FILE_WRITE)
        self.addCleanup(_ovpy.delete_FileHandle, handle)
        text = "in method 'FileHandle_Write', argument 3 of type 'size_t'"
        for data, size in [("abc", 5), ("é", 4), (None, 1), ("", 2)]:
            with self.subTest(data=data, size=size):
                self.assertRaisesText(ValueError, text, _ovpy.FileHandle_Write, handle, data, size)
        self.assertRaisesText(ValueError, "in method 'FileHandle_WriteCompressed', argument 3 of "
                              "type 'size_t'", _ovpy.FileHandle_WriteCompressed, handle, "ab", 4)
        # Bytes objects and text that has no UTF-8 form are no buffers.
        for data in [b"abc", bytearray(b"abc"), "\udc80", 3]:
            with self.subTest(data=data):
                self.assertRaisesText(TypeError, OVERLOADS["FileHandle_Write"],
                                      _ovpy.FileHandle_Write, handle, data, 1)
        self.assertEqual(_ovpy.FileHandle_Tell(handle), 0)
        _ovpy.FileHandle_Flush(handle)
        self.assertEqual(os.path.getsize(self.path), 0)

    def test_reads_advance_the_file_and_leave_the_str(self):
        written(self.path, ("0123456789", 10))
        handle = open_file(self.path)
        self.addCleanup(_ovpy.delete_FileHandle, handle)
        buffer = "abcd"
        self.assertIs(_ovpy.FileHandle_Read(handle, buffer, 4), True)
        self.assertEqual(buffer, "abcd")
        self.assertEqual(_ovpy.FileHandle_Tell(handle), 4)
        self.assertIs(_ovpy.FileHandle_Read(handle, "abcd", 4, None), True)
        self.assertEqual(_ovpy.FileHandle_Tell(handle), 8)
        # Beyond the buffer: refused before anything is read.
        for buffer, size in [("ab", 1000), ("ab", 4), (None, 1)]:
            with self.subTest(buffer=buffer, size=size):
                self.assertRaisesText(ValueError, "in method 'FileHandle_Read', argument 3 of type "
                                      "'size_t'", _ovpy.FileHandle_Read, handle, buffer, size)
                self.assertEqual(_ovpy.FileHandle_Tell(handle), 8)
        # Two bytes are left: a read of four fails.
        self.assertIs(_ovpy.FileHandle_Read(handle, "abcd", 4), False)
        self.assertRaisesText(TypeError, OVERLOADS["FileHandle_Read"], _ovpy.FileHandle_Read,
                              handle, b"abcd", 4)

    def test_compressed_blocks_are_lz4_blocks_behind_their_length(self):
        handle = open_file(self.path, _ovpy.IFile_FILE_WRITE)
        self.assertIs(_ovpy.FileHandle_WriteCompressed(handle, "a" * 200, 200), True)
        _ovpy.delete_FileHandle(handle)
        with open(self.path, "rb") as file:
            stored = file.read()
        (length,) = struct.unpack("<i", stored[:4])
        self.assertEqual(len(stored), 4 + length)
        self.assertEqual(lz4.block.decompress(stored[4:], uncompressed_size=200), b"a" * 200)

        handle = open_file(self.path)
        self.addCleanup(_ovpy.delete_FileHandle, handle)
        self.assertIs(_ovpy.FileHandle_ReadCompressed(handle, "b" * 200, 200), True)
        self.assertEqual(_ovpy.FileHandle_Tell(handle), len(stored))
        _ovpy.FileHandle_Seek(handle, 0)
        text = "in method 'FileHandle_ReadCompressed', argument 3 of type 'size_t'"
        for buffer, size in [("b" * 10, 200), (None, 1)]:
            with self.subTest(size=size):
                self.assertRaisesText(ValueError, text, _ovpy.FileHandle_ReadCompressed, handle,
                                      buffer, size)
        # No block of LZ4_MAX_INPUT_SIZE bytes or more, whatever the buffer.
        self.assertRaisesText(ValueError, text, _ovpy.FileHandle_ReadCompressed, handle, None,
                              2113929216)
        self.assertEqual(_ovpy.FileHandle_Tell(handle), 0)

    def test_handles_without_an_open_file(self):
        empty = _ovpy.new_FileHandle()
        self.addCleanup(_ovpy.delete_FileHandle, empty)
        self.assertIs(_ovpy.FileHandle_Valid(empty), False)
        self.assertEqual(_ovpy.path_string(_ovpy.FileHandle_GetPath(empty)), "")
        kept = _ovpy.new_FileHandle(None, ovpy.path("kept/name"))
        self.addCleanup(_ovpy.delete_FileHandle, kept)
        self.assertIs(_ovpy.FileHandle_Valid(kept), False)
        self.assertEqual(_ovpy.path_string(_ovpy.FileHandle_GetPath(kept)), "kept/name")
        unopened = open_file(os.path.join(self.folder, "missing"))
        self.addCleanup(_ovpy.delete_FileHandle, unopened)
        self.assertIs(_ovpy.FileHandle_Valid(unopened), False)
        calls = [
            ("FileHandle_Read", ("abcd", 4)), ("FileHandle_Write", ("abcd", 4)),
            ("FileHandle_ReadCompressed", ("abcd", 4)), ("FileHandle_Tell", ()),
            ("FileHandle_Seek", (0,)), ("FileHandle_GetSize", ()), ("FileHandle_Flush", ()),
            ("FileHandle_GetPointer", ()), ("FileHandle_WriteString", ("x",)),
            ("FileHandle_WriteInt", (1,)), ("FileHandle_Open", (ovpy.path(self.path), 1)),
        ]
        for handle in (empty, kept, unopened):
            for name, arguments in calls:
                with self.subTest(name=name):
                    self.assertRaisesText(ValueError, NO_FILE.format(name),
                                          getattr(_ovpy, name), handle, *arguments)
        self.assertFalse(os.path.exists(self.path))
        _ovpy.FileHandle_Close(kept)
        self.assertRaisesText(TypeError, "in method 'FileHandle_Read', argument 1 of type "
                              "'QF::FileHandle const *'", _ovpy.FileHandle_Read, None, "ab", 1)
        self.assertRaisesText(TypeError, "in method 'IFile_Write', argument 1 of type "
                              "'QF::IFile *'", _ovpy.IFile_Write, None, "ab", 1)

    def test_a_disk_file_has_no_buffer_to_show(self):
        written(self.path, ("abc", 3))
        handle = open_file(self.path)
        self.addCleanup(_ovpy.delete_FileHandle, handle)
        self.assertIsNone(_ovpy.FileHandle_GetPointer(handle))
        self.assertIsNone(_ovpy.FileHandle_GetPointerConst(handle))
        self.assertEqual(_ovpy.FileHandle_GetSize(handle), 3)


class FileSystemTest(ovpytest.Case):
    def setUp(self):
        self.folder = ovpytest.scratch_folder()
        self.file = os.path.join(self.folder, "full.txt")
        self.empty = os.path.join(self.folder, "empty.txt")
        with open(self.file, "w") as file:
            file.write("x")
        open(self.empty, "w").close()

    def test_probes_under_the_working_directory(self):
        missing = os.path.join(self.folder, "missing")
        expected = {  # IsFile, IsDirectory, IsNonEmptyFile, IsLocal
            self.file: (True, False, True, True),
            self.empty: (True, False, False, True),
            self.folder: (False, True, False, True),
            missing: (False, False, False, False),
        }
        for path, answers in expected.items():
            for name, answer in zip(["IsFile", "IsDirectory", "IsNonEmptyFile", "IsLocal"], answers):
                with self.subTest(path=path, name=name):
                    probe = getattr(_ovpy, f"FileSystem_{name}")
                    self.assertIs(probe(ovpy.path(path), _ovpy.Location_WorkingDir), answer)
        # Without a location the name is a resource: none of them is one.
        self.assertIs(_ovpy.FileSystem_IsFile(ovpy.path("full.txt")), False)

    def test_a_file_that_does_not_open_is_not_local(self):
        # A socket is there for the system, but it does not open as a file.
        name = os.path.join(self.folder, "s.sock")
        server = socket.socket(socket.AF_UNIX)
        self.addCleanup(server.close)
        server.bind(name)
        self.assertIs(_ovpy.FileSystem_IsLocal(ovpy.path(name), _ovpy.Location_WorkingDir), False)

    def test_open_by_str_and_by_path(self):
        for name in (self.file, ovpy.path(self.file)):
            with self.subTest(name=type(name).__name__):
                handle = _ovpy.FileSystem_OpenFile(name, _ovpy.IFile_FILE_READ,
                                                   _ovpy.Location_WorkingDir)
                self.assertIsInstance(handle, ovpy.FileHandle)
                self.assertTrue(handle.thisown)
                self.assertEqual(_ovpy.FileHandle_GetSize(handle), 1)
                _ovpy.delete_FileHandle(handle)
        # A resource by default: not found, so an empty handle.
        resource = _ovpy.FileSystem_OpenFile(ovpy.path(self.file))
        self.assertIs(_ovpy.FileHandle_Valid(resource), False)
        self.assertEqual(_ovpy.path_string(_ovpy.FileHandle_GetPath(resource)), "")
        # Found in the working directory once the resources had nothing.
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.folder)
        auto = _ovpy.FileSystem_OpenFileAuto(ovpy.path("full.txt"))
        self.assertIs(_ovpy.FileHandle_Valid(auto), True)
        self.assertRaisesText(ValueError, "invalid null reference in method 'FileSystem_OpenFile', "
                              "argument 1 of type 'std::string const &'", _ovpy.FileSystem_OpenFile, None)

    def test_resources_are_found_under_the_search_paths(self):
        name = os.path.basename(self.folder) + "/full.txt"
        self.assertIs(_ovpy.FileSystem_IsFile(ovpy.path(name)), False)
        _ovpy.FileSystem_AddResourcesSearchPath(ovpy.path(os.path.dirname(self.folder)))
        self.assertIs(_ovpy.FileSystem_IsFile(ovpy.path(name)), True)
        self.assertIs(_ovpy.FileSystem_IsNonEmptyFile(ovpy.path(name)), True)
        self.assertIs(_ovpy.FileSystem_IsDirectory(ovpy.path(os.path.basename(self.folder))), True)
        handle = _ovpy.FileSystem_OpenFile(ovpy.path(name))
        self.addCleanup(_ovpy.delete_FileHandle, handle)
        buffer = "?"
        self.assertIs(_ovpy.FileHandle_Read(handle, buffer, 1), True)
        self.assertIs(_ovpy.FileHandle_Valid(_ovpy.FileSystem_OpenFileAuto(ovpy.path(name))), True)

    def test_known_folders_hold_the_product_folder(self):
        base = os.environ["XDG_DATA_HOME"]
        handle = _ovpy.FileSystem_OpenFile("ovpy/notes.txt", _ovpy.IFile_FILE_WRITE,
                                           _ovpy.Location_LocalAppData)
        self.assertIs(_ovpy.FileHandle_Write(handle, "hi", 2), True)
        _ovpy.delete_FileHandle(handle)
        with open(os.path.join(base, "Orvanta", "ovpy", "notes.txt"), "rb") as file:
            self.assertEqual(file.read(), b"hi")
        self.assertIs(_ovpy.FileSystem_IsNonEmptyFile(ovpy.path("ovpy/notes.txt"),
                                                      _ovpy.Location_LocalAppData), True)

    def test_file_lists_append_what_matches(self):
        names = ovpy.StringList(["kept"])
        missing = os.path.join(self.folder, "missing", "*")
        self.assertIs(_ovpy.FileSystem_GetFileList(missing, names), False)
        self.assertEqual(list(names), ["kept"])
        self.assertIs(_ovpy.FileSystem_GetFileList(os.path.join(self.folder, "*.txt"), names, True),
                      True)
        self.assertEqual(names[0], "kept")
        self.assertEqual(sorted(names[1:]), ["empty.txt", "full.txt"])
        self.assertIs(_ovpy.FileSystem_GetFileList(os.path.join(self.folder, "f?ll.*"), names), True)
        self.assertEqual(names[-1], "full.txt")
        self.assertRaisesText(ValueError, "invalid null reference in method "
                              "'FileSystem_GetFileList', argument 1 of type 'std::string const &'",
                              _ovpy.FileSystem_GetFileList, None, names)
        for listing in (["kept"], None, ("kept",)):
            with self.subTest(listing=listing):
                self.assertRaisesText(TypeError, OVERLOADS["FileSystem_GetFileList"],
                                      _ovpy.FileSystem_GetFileList, self.folder, listing)
        self.assertRaisesText(TypeError, OVERLOADS["FileSystem_GetFileList"],
                              _ovpy.FileSystem_GetFileList, self.folder, names, 1)

    def test_copies_of_files_and_folders(self):
        target = os.path.join(self.folder, "copy.txt")
        self.assertIsNone(_ovpy.FileSystem_Copy(ovpy.path(self.file), _ovpy.Location_WorkingDir,
                                                ovpy.path(target)))
        with open(target) as file:
            self.assertEqual(file.read(), "x")
        tree = os.path.join(ovpytest.scratch_folder(), "tree")
        self.assertIsNone(_ovpy.FileSystem_Copy(ovpy.path(self.folder), _ovpy.Location_WorkingDir,
                                                ovpy.path(tree), _ovpy.Location_WorkingDir))
        self.assertEqual(sorted(os.listdir(tree)), ["copy.txt", "empty.txt", "full.txt"])
        # Nothing to copy is no error either.
        self.assertIsNone(_ovpy.FileSystem_Copy(ovpy.path(os.path.join(self.folder, "none")),
                                                _ovpy.Location_WorkingDir, ovpy.path(target)))


class OverloadTest(ovpytest.Case):
    def test_a_number_is_no_path(self):
        cases = [
            ("FileSystem_IsFile", (1,)), ("FileSystem_IsDirectory", (1,)),
            ("FileSystem_IsNonEmptyFile", (1, 9)), ("FileSystem_IsLocal", (1,)),
            ("FileSystem_OpenFileAuto", (1,)), ("FileSystem_Copy", (1, 9, "y")),
            ("FileSystem_IsFile", (None,)), ("FileSystem_OpenFile", (ovpy.path("x"), "1")),
            ("new_FileHandle", (None, None)), ("new_FileHandle", (None, 1)),
        ]
        for name, arguments in cases:
            with self.subTest(name=name, arguments=arguments):
                self.assertRaisesText(TypeError, OVERLOADS[name], getattr(_ovpy, name), *arguments)

    def test_no_arguments_and_too_many(self):
        for name, text in OVERLOADS.items():
            function = getattr(_ovpy, name)
            if name != "new_FileHandle":
                with self.subTest(name=name, count=0):
                    self.assertRaisesText(TypeError, text, function)
            with self.subTest(name=name, count=MOST[name] + 1):
                self.assertRaisesText(
                    TypeError, f"{name} expected at most {MOST[name]} arguments, got "
                    f"{MOST[name] + 1}\nAdditional information:\n{text}", function,
                    *([None] * (MOST[name] + 1)))


if __name__ == "__main__":
    unittest.main()
