"""Sequence containers: indexing and slicing, construction, positions, and element references
and positions that go stale when their container changes."""

import contextlib
import os
import tempfile
import unittest

import ovpytest
import _ovpy
import ovpy


def _library_entry(grade):
    entry = ovpy.LibraryEntry()
    entry.name, entry.grade = f"e{grade}", grade
    return entry


class Kind:
    """One container class: how to make elements and read them back as plain values."""

    def __init__(self, cls, vector, make, read):
        self.cls, self.vector, self.make, self.read = cls, vector, make, read

    def of(self, values):
        return self.cls([self.make(v) for v in values])

    def values(self, container):
        return [self.read(e) for e in container]


KINDS = [
    Kind(ovpy.IntList, "std::vector< int,std::allocator< int > >", int, int),
    Kind(ovpy.ByteList, "std::vector< unsigned char,std::allocator< unsigned char > >", int, int),
    Kind(ovpy.StringList, "std::vector< std::string,std::allocator< std::string > >",
         lambda v: f"s{v}", lambda e: int(e[1:])),
    Kind(ovpy.PathList,
         "std::vector< boost::filesystem::path,std::allocator< boost::filesystem::path > >",
         lambda v: ovpy.path(f"p{v}"), lambda e: int(e.string()[1:])),
    Kind(ovpy.VolumeLibraryList,
         "std::vector< VolumeLibrary::LibraryEntry,std::allocator< VolumeLibrary::LibraryEntry > >",
         lambda v: _library_entry(v), lambda e: e.grade),
]


def assign(container, key, value):
    container[key] = value


def delete(container, key):
    del container[key]


class IndexingAndSlicingTest(ovpytest.Case):
    """The Python list protocol over a container c of the five elements 0..4."""

    # (what, operation on c, expected values of the result (None: c itself) or an error)
    CASES = [
        ("first by -5", lambda k, c: [c[-5]], [0]),
        ("last by -1", lambda k, c: [c[-1]], [4]),
        ("reversed step 2", lambda k, c: c[::-2], [4, 2, 0]),
        ("reversed from past the end", lambda k, c: c[10::-1], [4, 3, 2, 1, 0]),
        ("start at the end", lambda k, c: c[5:], []),
        ("start past the end", lambda k, c: c[7:9], []),
        ("stop past the end", lambda k, c: c[2:100], [2, 3, 4]),
        ("start before the start", lambda k, c: c[-100:2], [0, 1]),
        ("step 3", lambda k, c: c[1::3], [1, 4]),
        ("insert by an empty range", lambda k, c: assign(c, slice(3, 1), k.of([9])),
         [0, 1, 2, 9, 3, 4]),
        ("append by a range past the end", lambda k, c: assign(c, slice(10, None), k.of([9])),
         [0, 1, 2, 3, 4, 9]),
        ("grow a range", lambda k, c: assign(c, slice(1, 3), k.of([7, 8, 9])),
         [0, 7, 8, 9, 3, 4]),
        ("shrink a range", lambda k, c: assign(c, slice(1, 4), k.of([9])), [0, 9, 4]),
        ("reverse assignment", lambda k, c: assign(c, slice(None, None, -1), k.of([5, 6, 7, 8, 9])),
         [9, 8, 7, 6, 5]),
        ("self assignment reads the source first", lambda k, c: assign(c, slice(0, 2), c),
         [0, 1, 2, 3, 4, 2, 3, 4]),
        ("setslice counts a negative start as 0",
         lambda k, c: c.__setslice__(-1, 2, k.of([7, 8])), [7, 8, 2, 3, 4]),
        ("setslice without a sequence removes", lambda k, c: c.__setslice__(1, 3),
         [0, 3, 4]),
        ("remove reversed step 2", lambda k, c: delete(c, slice(None, None, -2)), [1, 3]),
        ("remove all", lambda k, c: delete(c, slice(None)), []),
        ("remove by a slice alone", lambda k, c: c.__setitem__(slice(0, 2)), [2, 3, 4]),
        ("remove one", lambda k, c: delete(c, -1), [0, 1, 2, 3]),
    ]

    ERRORS = [
        ("position 5", lambda k, c: c[5], IndexError, "index out of range"),
        ("position -6", lambda k, c: c[-6], IndexError, "index out of range"),
        ("assign at 5", lambda k, c: assign(c, 5, k.make(1)), IndexError, "index out of range"),
        ("remove at -6", lambda k, c: delete(c, -6), IndexError, "index out of range"),
        ("read with step 0", lambda k, c: c[::0], ValueError, "slice step cannot be zero"),
        ("remove with step 0", lambda k, c: delete(c, slice(None, None, 0)), ValueError,
         "slice step cannot be zero"),
        ("assign with step 0", lambda k, c: assign(c, slice(None, None, 0), k.of([1])),
         ValueError, "slice step cannot be zero"),
        ("extended slice of another size", lambda k, c: assign(c, slice(None, None, 2), k.of([7, 8])),
         ValueError, "attempt to assign sequence of size 2 to extended slice of size 3"),
        ("bound that is not an int", lambda k, c: c["a":], TypeError,
         "slice indices must be integers or None"),
        ("assignment bound that is not an int", lambda k, c: assign(c, slice(0, 1.5), k.of([1])),
         TypeError, "slice indices must be integers or None"),
        ("bound beyond 64 bits", lambda k, c: delete(c, slice(2**70, None)), OverflowError,
         "Python int too large to convert to C ssize_t"),
        ("None as the sequence", lambda k, c: assign(c, slice(1, 3), None), ValueError,
         None),
    ]

    def test_reads_and_changes(self):
        for kind in KINDS:
            for what, operation, expected in self.CASES:
                with self.subTest(container=kind.cls.__name__, case=what):
                    c = kind.of(range(5))
                    result = operation(kind, c)
                    if isinstance(result, (list, kind.cls)):
                        self.assertEqual(kind.values(result), expected)
                        self.assertEqual(kind.values(c), list(range(5)))
                    else:
                        self.assertEqual(kind.values(c), expected)

    def test_refusals_leave_the_container_as_it_was(self):
        for kind in KINDS:
            for what, operation, error, text in self.ERRORS:
                with self.subTest(container=kind.cls.__name__, case=what):
                    if text is None:
                        text = (f"invalid null reference in method '{kind.cls.__name__}___setitem__', "
                                f"argument 3 of type '{kind.vector} const &'")
                    c = kind.of(range(5))
                    self.assertRaisesText(error, text, operation, kind, c)
                    self.assertEqual(kind.values(c), list(range(5)))

    def test_element_conversions(self):
        self.assertRaisesText(
            ValueError, "invalid null reference in method 'StringList___setitem__', argument 3 "
                        "of type 'std::vector< std::string >::value_type const &'",
            assign, ovpy.StringList(["a", "b"]), 1, None)
        # A str is a sequence of one-character strings.
        strings = ovpy.StringList(["a"])
        strings[0:1] = "xy"
        self.assertEqual(list(strings), ["x", "y"])
        numbers = ovpy.IntList([0])
        numbers[0] = True
        self.assertEqual(list(numbers), [1])
        # Values outside an element's range are refused by the overload choice.
        for container, value in ((ovpy.ByteList([0]), 256), (ovpy.ByteList([0]), -1),
                                 (ovpy.IntList([0]), 2**31), (ovpy.PathList([ovpy.path("a")]), 1),
                                 (ovpy.StringList(["a"]), b"a")):
            with self.subTest(container=type(container).__name__, value=value):
                with self.assertRaises(TypeError) as caught:
                    container[0] = value
                self.assertTrue(str(caught.exception).startswith(
                    "Wrong number or type of arguments for overloaded function"))
        bytes_ = ovpy.ByteList([0])
        bytes_[0] = 255
        self.assertEqual(list(bytes_), [255])
        # A None among a sequence's items reaches the copy, which refuses it whole.
        paths = ovpy.PathList([ovpy.path("a")])
        self.assertRaisesText(
            TypeError, "in method 'PathList___setitem__', argument 3 of type 'std::vector< "
                       "boost::filesystem::path,std::allocator< boost::filesystem::path > > const &'",
            assign, paths, slice(0, 1), [ovpy.path("b"), None])
        self.assertEqual([p.string() for p in paths], ["a"])
        # Kinds of a presentation item are stored as their numbers, but Python lists of them
        # are not read: only another list of kinds.
        kinds = ovpy.PresentationItemTypeList(2)
        kinds[0] = _ovpy.PresentationFile_LearningModuleItem
        with self.assertRaises(TypeError):
            kinds[0:1] = [1]
        kinds[1:2] = ovpy.PresentationItemTypeList(kinds)
        self.assertEqual(list(kinds), [1, 1, 0])

    def test_text_that_is_not_utf8_comes_back_with_surrogates(self):
        project = ovpytest.sample_project(ovpytest.scratch_folder())
        ovpytest.add_database_record(project, b"::dirs::bad\xff", b"\x04\x00\x00\x00bad\xff")
        handle = _ovpy.OpenProject(_ovpy.new_path(project))
        names = _ovpy.DBAccessor_GetDirectories(_ovpy.Project_GetDBAccessor(handle))
        self.assertEqual(list(names), ["bad\udcff", "default"])

    def test_an_element_writes_through_and_keeps_its_container_alive(self):
        paths = ovpy.PathList([ovpy.path("a"), ovpy.path("b")])
        element = paths[0]
        self.assertIs(getattr(element, "__swig_container"), paths)
        element.append("x")
        self.assertEqual(paths[0].string(), "a/x")
        del paths
        self.assertEqual(element.string(), "a/x")
        self.assertEqual(getattr(element, "__swig_container")[1].string(), "b")


class ConstructionAndPositionsTest(ovpytest.Case):
    def test_construction(self):
        cases = [
            (lambda: ovpy.IntList(), []),
            (lambda: ovpy.IntList(3), [0, 0, 0]),
            (lambda: ovpy.IntList([3]), [3]),
            (lambda: ovpy.IntList(3, 7), [7, 7, 7]),
            (lambda: ovpy.IntList(True), [0]),
            (lambda: ovpy.IntList(ovpy.IntList([1, 2])), [1, 2]),
            (lambda: ovpy.ByteList(b"\x00\xff"), [0, 255]),
            (lambda: ovpy.StringList("ab"), ["a", "b"]),
            (lambda: ovpy.StringList(2, "x"), ["x", "x"]),
        ]
        for make, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(list(make()), expected)
        overload = ("Wrong number or type of arguments for overloaded function 'new_IntList'.\n"
                    "  Possible C/C++ prototypes are:\n"
                    "    std::vector< int >::vector()\n"
                    "    std::vector< int >::vector(std::vector< int > const &)\n"
                    "    std::vector< int >::vector(std::vector< int >::size_type)\n"
                    "    std::vector< int >::vector(std::vector< int >::size_type,"
                    "std::vector< int >::value_type const &)\n")
        for argument in (-1, ovpy.ByteList([1]), 1.5):
            with self.subTest(argument=argument):
                self.assertRaisesText(TypeError, overload, ovpy.IntList, argument)
        self.assertRaisesText(
            ValueError, "invalid null reference in method 'new_IntList', argument 1 of type "
                        "'std::vector< int > const &'", ovpy.IntList, None)
        self.assertRaisesText(
            ValueError, "invalid null reference in method 'new_StringList', argument 2 of type "
                        "'std::vector< std::string >::value_type const &'", ovpy.StringList, 2, None)
        self.assertRaisesText(
            TypeError, "in method 'new_LearningModuleList', argument 1 of type "
                       "'std::vector< LearningModule > const &'",
            ovpy.LearningModuleList, [ovpy.LearningModule(), None])

    def test_positions(self):
        c = ovpy.IntList([1])
        self.assertTrue(c.erase(c.begin()) == c.end())
        self.assertEqual(list(c), [])
        c = ovpy.IntList([1, 2, 3])
        self.assertEqual(c.erase(c.begin(), c.begin()).value(), 1)
        self.assertEqual(c.insert(c.end(), 4).value(), 4)
        self.assertIsNone(c.insert(c.begin(), 0, 9))
        c.insert(c.begin() + 1, 2, 9)
        self.assertEqual(list(c), [1, 9, 9, 2, 3, 4])
        c.resize(2)
        c.resize(3, 5)
        self.assertEqual(list(c), [1, 9, 5])
        # A copy of the element is taken before the elements move.
        narrations = ovpy.NarrationList(2)
        narrations.insert(narrations.begin(), narrations[1])
        self.assertEqual(len(narrations), 3)
        # A position stops at its container's ends.
        end = c.end()
        with self.assertRaises(StopIteration):
            end.value()
        with self.assertRaises(StopIteration):
            c.begin().previous()

    def test_positions_of_another_kind_or_place_are_refused(self):
        c = ovpy.IntList([1, 2, 3])
        other = ovpy.IntList([1, 2, 3])
        erase = "in method 'IntList_erase', argument {} of type 'std::vector< int >::iterator'"
        cases = [
            ("another list's position", lambda: c.erase(other.begin()), erase.format(2)),
            ("the end", lambda: c.erase(c.end()), erase.format(2)),
            ("a range running backwards", lambda: c.erase(c.end(), c.begin()), erase.format(3)),
            ("insert at another list's position", lambda: c.insert(other.begin(), 5),
             "in method 'IntList_insert', argument 2 of type 'std::vector< int >::iterator'"),
        ]
        for what, call, text in cases:
            with self.subTest(case=what):
                self.assertRaisesText(TypeError, text, call)
                self.assertEqual(list(c), [1, 2, 3])
        for what, position in (("reverse", c.rbegin()), ("another class", ovpy.ByteList([1]).begin())):
            with self.subTest(case=what):
                with self.assertRaises(TypeError) as caught:
                    c.erase(position)
                self.assertTrue(str(caught.exception).startswith(
                    "Wrong number or type of arguments for overloaded function 'IntList_erase'"))
        self.assertRaisesText(
            TypeError, "in method 'SwigPyIterator_distance', argument 2 of type "
                       "'swig::SwigPyIterator const &'", c.begin().distance, other.begin())
        with self.assertRaises(RuntimeError):
            c.begin().distance(c.rbegin())


class EntryListTest(ovpytest.Case):
    """The list of volume library entries: element copies, refusals and the overload texts."""

    LIST = "std::vector< VolumeLibrary::LibraryEntry >"

    def test_copies_and_counts(self):
        entries = ovpy.VolumeLibraryList(3)
        for i, e in enumerate(entries):
            self.assertEqual((e.name, e.isSigned, e.local), ("", 2, True))
        entries[0].name = "first"
        self.assertEqual([e.name for e in entries.__getslice__(-5, 2)], ["first", ""])
        self.assertEqual(len(entries.__getslice__(2, 1)), 0)
        self.assertEqual(len(ovpy.VolumeLibraryList(True)), 1)  # a bool counts as a count
        popped = entries.pop()
        entries.clear()
        self.assertEqual((popped.name, popped.local), ("", True))  # the copy outlives the list
        self.assertRaisesText(IndexError, "pop from empty container", entries.pop)
        other = ovpy.VolumeLibraryList([_library_entry(1), _library_entry(2)])
        entries.swap(other)
        self.assertEqual(([e.grade for e in entries], len(other)), ([1, 2], 0))

    def test_refusals(self):
        entries = ovpy.VolumeLibraryList([_library_entry(1)])
        strings = ovpy.StringList(["a"])
        value = f"{self.LIST}::value_type const &"
        insert = ("Wrong number or type of arguments for overloaded function "
                  "'VolumeLibraryList_insert'.\n  Possible C/C++ prototypes are:\n"
                  f"    {self.LIST}::insert({self.LIST}::iterator,{value})\n"
                  f"    {self.LIST}::insert({self.LIST}::iterator,{self.LIST}::size_type,{value})\n")
        constructor = ("Wrong number or type of arguments for overloaded function "
                       "'new_VolumeLibraryList'.\n  Possible C/C++ prototypes are:\n"
                       f"    {self.LIST}::vector()\n"
                       f"    {self.LIST}::vector({self.LIST} const &)\n"
                       f"    {self.LIST}::vector({self.LIST}::size_type)\n"
                       f"    {self.LIST}::vector({self.LIST}::size_type,{value})\n")
        cases = [
            (_ovpy.VolumeLibraryList_swap, (entries, None), ValueError,
             "invalid null reference in method 'VolumeLibraryList_swap', argument 2 of type "
             f"'{self.LIST} &'"),
            (_ovpy.VolumeLibraryList_swap, (entries, [ovpy.LibraryEntry()]), TypeError,
             f"in method 'VolumeLibraryList_swap', argument 2 of type '{self.LIST} &'"),
            (_ovpy.VolumeLibraryList_append, (entries, None), ValueError,
             f"invalid null reference in method 'VolumeLibraryList_append', argument 2 of type '{value}'"),
            (_ovpy.VolumeLibraryList_insert, (entries, entries.begin(), None), TypeError, insert),
            (_ovpy.StringList_insert, (strings, strings.begin(), None), ValueError,
             "invalid null reference in method 'StringList_insert', argument 3 of type "
             "'std::vector< std::string >::value_type const &'"),
            (_ovpy.new_VolumeLibraryList, (-1,), TypeError, constructor),
            (_ovpy.new_VolumeLibraryList, (None,), ValueError,
             "invalid null reference in method 'new_VolumeLibraryList', argument 1 of type "
             f"'{self.LIST} const &'"),
        ]
        for function, arguments, error, text in cases:
            with self.subTest(function=function.__name__, arguments=arguments[1:]):
                self.assertRaisesText(error, text, function, *arguments)
        self.assertEqual(([e.grade for e in entries], list(strings)), ([1], ["a"]))

    def test_exercise_records_register_their_class(self):
        # The registration touches no field: a record made afterwards is the class's own.
        self.assertIsNone(_ovpy.ExerciseInfo_swigregister(ovpy.ExerciseInfo))
        record = ovpy.ExerciseInfo()
        self.assertEqual(record.type, 2048)
        record.type = 1
        self.assertEqual(_ovpy.ExerciseInfo_type_get(record), 1)


class EmptyListTest(ovpytest.Case):
    def test_the_ends_of_an_empty_list_raise_index_error(self):
        lists = sorted((cls for cls in vars(ovpy).values()
                        if isinstance(cls, type) and hasattr(cls, "pop_back")),
                       key=lambda cls: cls.__name__)
        self.assertEqual(len(lists), 12)
        cases = [("back", "back of empty container"), ("front", "front of empty container"),
                 ("pop_back", "pop_back from empty container")]
        for cls in lists:
            for member, text in cases:
                with self.subTest(list=cls.__name__, member=member):
                    empty = cls()
                    self.assertRaisesText(IndexError, text, getattr(empty, member))
                    self.assertEqual(empty.size(), 0)
                    self.assertRaisesText(IndexError, text,
                                          getattr(_ovpy, f"{cls.__name__}_{member}"), empty)
        # Emptied by pop_back, the list stays empty.
        numbers = ovpy.IntList([7])
        numbers.pop_back()
        self.assertRaises(IndexError, numbers.pop_back)
        self.assertEqual((numbers.size(), list(numbers)), (0, []))
        numbers.append(8)
        self.assertEqual((numbers.front(), numbers.back()), (8, 8))


class PositionOperatorTest(ovpytest.Case):
    def test_the_functions_refuse_wrong_arguments_with_type_error(self):
        position = ovpy.IntList([1, 2]).begin()
        cases = [
            (_ovpy.SwigPyIterator___sub__, (None, None, None)),
            (_ovpy.SwigPyIterator___sub__, (None, 1)),
            (_ovpy.SwigPyIterator___sub__, (position, "x")),
            (_ovpy.SwigPyIterator___sub__, ()),
            (_ovpy.SwigPyIterator___add__, (None, 1)),
            (_ovpy.SwigPyIterator___add__, (position, "x")),
            (_ovpy.SwigPyIterator___add__, (position, 1, 2)),
            (_ovpy.SwigPyIterator___eq__, (None, position)),
            (_ovpy.SwigPyIterator___eq__, (position, 5)),
            (_ovpy.SwigPyIterator___ne__, (position, None, None)),
        ]
        for function, arguments in cases:
            with self.subTest(function=function.__name__, arguments=arguments):
                self.assertRaises(TypeError, function, *arguments)

    def test_no_function_of_the_module_leaves_an_error_pending(self):
        # Wrong counts and kinds of arguments to every function: whatever each raises, never a
        # SystemError for a result handed back with an exception set.
        numbers = ovpy.IntList([1, 2])
        position = numbers.begin()
        names = [name for name, f in vars(_ovpy).items()
                 if callable(f) and not isinstance(f, type) and not name.startswith("_")
                 and not name.startswith("delete_") and not name.endswith(("_swigregister",
                                                                          "_swiginit"))]
        self.assertGreater(len(names), 500)
        # Some act on the path they are given, relative to the working folder (FileSystem_MkDir
        # makes a folder "x"): they are called in a folder of the test's own, removed after.
        with tempfile.TemporaryDirectory(prefix="ovpy-calls-") as folder, \
                contextlib.chdir(folder):
            for name in names:
                for arguments in ((), (None,), (None, None), (None, None, None), (position, "x"),
                                  ("x",)):
                    try:
                        getattr(_ovpy, name)(*arguments)
                    except SystemError as e:
                        self.fail(f"{name}{arguments}: {e}")
                    except Exception:
                        pass
        self.assertFalse(os.path.exists(folder))

    def test_the_operators_follow_pythons_protocol(self):
        numbers = ovpy.IntList([1, 2, 3])
        first = numbers.begin()
        self.assertEqual((first + 2).value(), 3)
        self.assertEqual((first + 2) - first, 2)
        self.assertEqual(((first + 2) - 1).value(), 2)
        self.assertTrue(first == numbers.begin())
        self.assertTrue(first != numbers.end())
        self.assertFalse(first == 5)
        self.assertTrue(first != "x")
        for operation in (lambda: first + "x", lambda: first - "x", lambda: "x" - first):
            self.assertRaises(TypeError, operation)
        # Python's own fallback (identity) for positions of another list.
        other = ovpy.IntList([1])
        self.assertFalse(first == other.begin())
        self.assertTrue(first != other.begin())
        # A stale position is refused, not taken for an operand of another kind.
        numbers.append(4)
        self.assertRaisesText(ValueError, "stale container position", lambda: first + 1)


class StaleTest(ovpytest.Case):
    """After a change that may move or shrink a container's storage, element references and
    positions taken before refuse every use."""

    CHANGES = [
        ("append", lambda c: c.append(ovpy.path("z"))),
        ("insert", lambda c: c.insert(c.begin(), ovpy.path("z"))),
        ("erase", lambda c: c.erase(c.begin())),
        ("pop", lambda c: c.pop()),
        ("clear", lambda c: c.clear()),
        ("resize", lambda c: c.resize(1)),
        ("reserve", lambda c: c.reserve(100)),
        ("remove a slice", lambda c: c.__delitem__(slice(0, 1))),
        ("assign a longer slice", lambda c: c.__setitem__(slice(0, 1), [ovpy.path("y"), ovpy.path("z")])),
        ("setslice", lambda c: c.__setslice__(0, 1)),
        ("swap", lambda c: c.swap(ovpy.PathList([ovpy.path("q")] * 3))),
        ("destroy", lambda c: _ovpy.delete_PathList(c)),
    ]
    STALE_REFERENCE = "element reference is stale: its container was changed"

    def test_changes_make_references_and_positions_stale(self):
        for what, change in self.CHANGES:
            with self.subTest(change=what):
                paths = ovpy.PathList([ovpy.path("a"), ovpy.path("b"), ovpy.path("c")])
                element, position, iteration = paths[0], paths.begin(), iter(paths)
                change(paths)
                self.assertRaisesText(ValueError, self.STALE_REFERENCE, element.string)
                self.assertRaisesText(ValueError, self.STALE_REFERENCE, element.append, "x")
                self.assertRaisesText(ValueError, self.STALE_REFERENCE, ovpy.PathList, [element])
                self.assertRaisesText(ValueError, "stale container position", position.value)
                self.assertRaisesText(ValueError, "stale container position", next, iteration)
                self.assertRaisesText(ValueError, "stale container position", position.copy)

    def test_changes_in_place_keep_them(self):
        paths = ovpy.PathList([ovpy.path("a"), ovpy.path("b")])
        element, position = paths[0], paths.begin()
        paths[1] = ovpy.path("x")
        paths[0:1] = [ovpy.path("y")]
        paths.resize(2)
        self.assertEqual(element.string(), "y")
        self.assertEqual(position.value().string(), "y")

    def test_a_stale_position_is_refused_by_erase_and_leaves_the_list(self):
        c = ovpy.IntList([1, 2, 3])
        position = c.begin()
        c.append(4)
        self.assertRaisesText(TypeError, "in method 'IntList_erase', argument 2 of type "
                                         "'std::vector< int >::iterator'", c.erase, position)
        self.assertEqual(list(c), [1, 2, 3, 4])
        fresh = c.begin()
        self.assertRaisesText(TypeError, "in method 'SwigPyIterator_equal', argument 2 of type "
                                         "'swig::SwigPyIterator const &'", fresh.equal, position)

    def test_a_returned_position_carries_the_new_count(self):
        c = ovpy.IntList([1, 2, 3])
        position = c.erase(c.begin())
        self.assertEqual(position.value(), 2)
        self.assertEqual(list(c.erase(position) == c.begin() and c), [3])

    def test_positions_of_a_freed_container(self):
        c = ovpy.IntList([1, 2, 3])
        position = c.begin()
        del c
        self.assertRaisesText(ValueError, "stale container position", position.value)


if __name__ == "__main__":
    unittest.main()
