"""Value types: the glm vectors and paths, with `exists` and `BoostInit`."""

import os
import unittest

import ovpytest
import _ovpy
import ovpy


class VectorTest(ovpytest.Case):
    def test_components(self):
        cases = [
            (_ovpy.new_vec2, (1, 2.5), "xy", (1.0, 2.5)),
            (_ovpy.new_ivec2, (True, False), "xy", (1, 0)),
            (_ovpy.new_ivec3, (-2**31, 0, 2**31 - 1), "xyz", (-2**31, 0, 2**31 - 1)),
            (_ovpy.new_vec3, (float("inf"), -float("inf"), 3), "xyz",
             (float("inf"), -float("inf"), 3.0)),
            (_ovpy.new_vec4, (1, 2, 3, 4), "xyzw", (1.0, 2.0, 3.0, 4.0)),
        ]
        for make, arguments, names, expected in cases:
            with self.subTest(make=make.__name__):
                cls = getattr(ovpy, make.__name__[4:])
                vector = cls(*arguments)
                self.assertEqual(tuple(getattr(vector, n) for n in names), expected)
                read = getattr(_ovpy, f"{make.__name__[4:]}_x_get")
                self.assertEqual(read(vector), expected[0])
        nan = ovpy.vec3(float("nan"), 0, 0)
        self.assertNotEqual(nan.x, nan.x)

    def test_single_precision(self):
        v = ovpy.vec2(0, 0)
        _ovpy.vec2_x_set(v, 0.1)
        self.assertEqual(_ovpy.vec2_x_get(v), 0.10000000149011612)

    def test_refusals(self):
        cases = [
            (OverflowError, "in method 'new_vec3', argument 2 of type 'float'",
             _ovpy.new_vec3, 0, 1e39, 0),
            (TypeError, "in method 'new_ivec2', argument 1 of type 'int'", _ovpy.new_ivec2, 1.0, 2),
            (OverflowError, "in method 'new_ivec3', argument 3 of type 'int'",
             _ovpy.new_ivec3, 0, 0, 2**31),
            (TypeError, "new_vec4 expected 4 arguments, got 3", _ovpy.new_vec4, 1, 2, 3),
            (TypeError, "in method 'vec2_x_get', argument 1 of type "
                        "'glm::tvec2< float,glm::highp > *'", _ovpy.vec2_x_get, ovpy.ivec2(1, 2)),
            (TypeError, "in method 'vec4_w_set', argument 1 of type "
                        "'glm::tvec4< float,glm::highp > *'", _ovpy.vec4_w_set, ovpy.vec3(1, 2, 3), 1),
            (TypeError, "in method 'ivec3_z_set', argument 2 of type 'int'",
             _ovpy.ivec3_z_set, ovpy.ivec3(1, 2, 3), "1"),
            (TypeError, "in method 'delete_ivec2', argument 1 of type "
                        "'glm::tvec2< int,glm::highp > *'", _ovpy.delete_ivec2, ovpy.vec2(1, 2)),
        ]
        for error, text, function, *arguments in cases:
            with self.subTest(text=text):
                self.assertRaisesText(error, text, function, *arguments)

    def test_vectors_print_as_their_class_and_components(self):
        cases = [
            ("ivec2", (-2**31, 7), "ivec2(-2147483648, 7)"),
            ("ivec3", (256, 256, 132), "ivec3(256, 256, 132)"),
            ("vec2", (1, 2.5), "vec2(1.0, 2.5)"),
            ("vec3", (0.1, -0.0, 1e30), "vec3(0.1, -0.0, 1e+30)"),
            ("vec3", (-10, 100, 1500), "vec3(-10.0, 100.0, 1500.0)"),
            ("vec3", (2.5e-4, 0.0001, 1e-5), "vec3(0.00025, 0.0001, 1e-05)"),
            ("vec2", (1e15, 1e16), "vec2(1000000000000000.0, 1e+16)"),
            ("vec4", (-123.25, 12345678, 0.5, -1.5e-7), "vec4(-123.25, 12345678.0, 0.5, -1.5e-07)"),
            ("vec4", (float("inf"), -float("inf"), float("nan"), 3.4028234663852886e38),
             "vec4(inf, -inf, nan, 3.4028235e+38)"),
        ]
        for name, components, text in cases:
            for kind, make in (("flat", getattr(_ovpy, "new_" + name)),
                               ("class", getattr(ovpy, name))):
                with self.subTest(name=name, kind=kind):
                    vector = make(*components)
                    self.assertEqual(repr(vector), text)
                    self.assertEqual(str(vector), text)
        # A component read back prints as the float it holds.
        v = ovpy.vec3(1 / 3, 0, 0)
        self.assertEqual(ovpy.vec3(float(repr(v)[5:].split(",")[0]), 0, 0).x, v.x)

    def test_a_stale_vector_prints_without_its_components(self):
        planes = ovpy.Vec4List([ovpy.vec4(1, 2, 3, 4)])
        plane = planes[0]
        self.assertEqual(repr(plane), "vec4(1.0, 2.0, 3.0, 4.0)")
        planes.clear()
        self.assertTrue(repr(plane).startswith("<Swig Object of type 'glm::tvec4"), repr(plane))

    def test_vectors_inside_lists(self):
        planes = ovpy.Vec4List([ovpy.vec4(1, 2, 3, 4)])
        planes[0].w = 9
        self.assertEqual(planes[0].w, 9.0)
        points = ovpy.IVec2List(2)
        self.assertEqual((points[1].x, points[1].y), (0, 0))


class PathTest(ovpytest.Case):
    def test_parts(self):
        p = ovpy.path("dir/name.tar.gz")
        cases = [("extension", ".gz"), ("stem", "name.tar"), ("parent_path", "dir"),
                 ("filename", "name.tar.gz"), ("leaf", "name.tar.gz"), ("branch_path", "dir"),
                 ("relative_path", "dir/name.tar.gz"), ("root_path", ""),
                 ("generic", "dir/name.tar.gz")]
        for part, expected in cases:
            with self.subTest(part=part):
                self.assertEqual(getattr(p, part)().string(), expected)
        absolute = ovpy.path("/a/b")
        for test, relative, rooted in (("is_absolute", False, True), ("is_complete", False, True),
                                       ("is_relative", True, False), ("has_root_path", False, True),
                                       ("has_root_directory", False, True),
                                       ("has_root_name", False, False), ("has_leaf", True, True),
                                       ("has_branch_path", True, True), ("has_stem", True, True),
                                       ("has_extension", True, False), ("empty", False, False)):
            with self.subTest(test=test):
                self.assertIs(getattr(p, test)(), relative)
                self.assertIs(getattr(absolute, test)(), rooted)
        self.assertTrue(ovpy.path("").empty())

    def test_dots(self):
        for text, dot, dot_dot in ((".", True, False), ("a/.", True, False), ("a/", True, False),
                                   ("..", False, True), ("a/..", False, True),
                                   ("a..", False, False), ("a", False, False)):
            with self.subTest(text=text):
                self.assertIs(_ovpy.path_filename_is_dot(_ovpy.new_path(text)), dot)
                self.assertIs(_ovpy.path_filename_is_dot_dot(_ovpy.new_path(text)), dot_dot)

    def test_changes_in_place_answer_the_same_path(self):
        p = ovpy.path("a")
        appended = p.append("b")
        self.assertFalse(appended.thisown)
        self.assertEqual(p.string(), "a/b")
        self.assertEqual(ovpy.path("").append("b").string(), "b")
        self.assertEqual(ovpy.path("a").append("").string(), "a")
        self.assertEqual(ovpy.path("a/./b/../c").normalize().string(), "a/c")
        self.assertEqual(ovpy.path("a/b").remove_leaf().string(), "a")
        # The answer keeps the path it was called on alive...
        q = ovpy.path("x")
        r = q.append("y")
        del q
        self.assertEqual(r.string(), "x/y")
        # ...and refuses use once that path is destroyed.
        s = ovpy.path("x")
        t = s.append("y")
        _ovpy.delete_path(s)
        self.assertRaisesText(ValueError, "element reference is stale: its container was changed",
                              t.string)

    def test_refusals(self):
        cases = [
            (TypeError, "in method 'exists', argument 1 of type 'fs::path const &'", _ovpy.exists, 1),
            (ValueError, "invalid null reference in method 'exists', argument 1 of type "
                         "'fs::path const &'", _ovpy.exists, None),
            (TypeError, "in method 'new_path', argument 1 of type 'std::string const &'",
             _ovpy.new_path, 1),
            (ValueError, "invalid null reference in method 'new_path', argument 1 of type "
                         "'std::string const &'", _ovpy.new_path, None),
            (ValueError, "invalid null reference in method 'path_append', argument 2 of type "
                         "'std::string const &'", _ovpy.path_append, ovpy.path("a"), None),
            (TypeError, "in method 'path_string', argument 1 of type "
                        "'boost::filesystem::path const *'", _ovpy.path_string, ovpy.vec2(1, 2)),
            (TypeError, "in method 'path_normalize', argument 1 of type "
                        "'boost::filesystem::path *'", _ovpy.path_normalize, "a"),
        ]
        for error, text, function, *arguments in cases:
            with self.subTest(text=text):
                self.assertRaisesText(error, text, function, *arguments)

    def test_exists(self):
        folder = ovpytest.scratch_folder()
        self.assertTrue(_ovpy.exists(_ovpy.new_path(folder)))
        self.assertFalse(_ovpy.exists(_ovpy.new_path(os.path.join(folder, "missing"))))

    def test_text_round_trips_after_boost_init(self):
        self.assertIsNone(_ovpy.BoostInit())
        self.assertIsNone(_ovpy.BoostInit())
        text = "Zürich/日本"
        self.assertEqual(ovpy.path(text).string(), text)
        self.assertEqual(ovpy.path(text).filename().string(), "日本")


if __name__ == "__main__":
    unittest.main()
