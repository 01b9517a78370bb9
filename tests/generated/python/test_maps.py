"""Map containers: assignment, removal and their overloads, key order, and positions."""

import unittest

import ovpytest
import _ovpy
import ovpy

INT_MAP = "std::map< std::string,int >"
PAIR_MAP = "std::map< std::string,std::pair< int,int > >"


def overload_text(row, kind, prototypes):
    return (f"Wrong number or type of arguments for overloaded function '{row}'.\n"
            "  Possible C/C++ prototypes are:\n"
            + "".join(f"    {kind}::{p}\n" for p in prototypes))


SETITEM = lambda kind: [f"__setitem__({kind}::key_type const &)",
                        f"__setitem__({kind}::key_type const &,{kind}::mapped_type const &)"]
ERASE = lambda kind: [f"erase({kind}::key_type const &)", f"erase({kind}::iterator)",
                      f"erase({kind}::iterator,{kind}::iterator)"]


class MapTest(ovpytest.Case):
    def test_assignment_and_removal(self):
        m = ovpy.StringIntMap()
        m["k"] = 7
        m["k"] = 8
        self.assertEqual(dict(m.items()), {"k": 8})
        self.assertEqual(_ovpy.StringIntMap_erase(m, "k"), 1)
        self.assertEqual(_ovpy.StringIntMap_erase(m, "k"), 0)
        m["k"] = 1
        # Two arguments remove; a missing key is no error.
        self.assertIsNone(_ovpy.StringIntMap___setitem__(m, "k"))
        self.assertIsNone(_ovpy.StringIntMap___setitem__(m, "k"))
        self.assertEqual(len(m), 0)
        del_missing = lambda: m.__delitem__("k")
        self.assertRaisesText(IndexError, "key not found", del_missing)
        self.assertRaisesText(IndexError, "key not found", m.__getitem__, "k")

    def test_keys_order_by_their_utf8_bytes(self):
        m = ovpy.StringIntMap()
        for key in ("b", "B", "ab", "é", "z"):
            m[key] = len(key)
        self.assertEqual(list(m), ["B", "ab", "b", "z", "é"])

    def test_pair_values_and_refusals(self):
        pairs = ovpy.StringIntPairMap()
        for value in ((1, 2), [1, 2], ovpy.IntPair(1, 2)):
            with self.subTest(value=value):
                pairs["k"] = value
                self.assertEqual(pairs["k"], (1, 2))
        overload = overload_text("StringIntPairMap___setitem__", PAIR_MAP, SETITEM(PAIR_MAP))
        for value in ((1, 2, 3), "ab", (1, 2.5), (1, 2**31)):
            with self.subTest(value=value):
                self.assertRaisesText(TypeError, overload, pairs.__setitem__, "k", value)
        self.assertRaisesText(
            ValueError, f"invalid null reference in method 'StringIntPairMap___setitem__', "
                        f"argument 3 of type '{PAIR_MAP}::mapped_type const &'",
            pairs.__setitem__, "k", None)
        self.assertRaisesText(
            ValueError, f"invalid null reference in method 'StringIntPairMap___setitem__', "
                        f"argument 2 of type '{PAIR_MAP}::key_type const &'",
            pairs.__setitem__, None, (1, 2))
        self.assertEqual(pairs["k"], (1, 2))

    def test_int_map_refusals(self):
        m = ovpy.StringIntMap()
        overload = overload_text("StringIntMap___setitem__", INT_MAP, SETITEM(INT_MAP))
        for value in ("x", 2**31, 1.0):
            with self.subTest(value=value):
                self.assertRaisesText(TypeError, overload, m.__setitem__, "k", value)
        self.assertRaisesText(
            TypeError, "StringIntMap___setitem__ expected at most 3 arguments, got 4\n"
                       "Additional information:\n" + overload,
            _ovpy.StringIntMap___setitem__, m, "k", 1, 2)
        self.assertRaisesText(
            TypeError, f"in method 'StringIntMap_erase', argument 1 of type '{INT_MAP} *'",
            _ovpy.StringIntMap_erase, {"k": 1}, "k")
        self.assertEqual(len(m), 0)

    def test_erasing_by_position(self):
        m = ovpy.StringIntMap()
        for key in "abc":
            m[key] = 1
        m.erase(m.find("b"))
        self.assertEqual(list(m), ["a", "c"])
        m.erase(m.begin(), m.end())
        self.assertEqual(len(m), 0)
        m["a"] = 1
        overload = overload_text("StringIntMap_erase", INT_MAP, ERASE(INT_MAP))
        self.assertRaisesText(TypeError, overload, m.erase, m.rbegin())
        self.assertRaisesText(TypeError, overload, m.erase, ovpy.StringIntPairMap().begin())
        refused = f"in method 'StringIntMap_erase', argument 2 of type '{INT_MAP}::iterator'"
        self.assertRaisesText(TypeError, refused, m.erase, m.end())
        self.assertRaisesText(TypeError, refused, m.erase, ovpy.StringIntMap({"a": 1}).begin())
        m["b"] = 2
        self.assertRaisesText(
            TypeError, f"in method 'StringIntMap_erase', argument 3 of type '{INT_MAP}::iterator'",
            m.erase, m.end(), m.begin())
        self.assertEqual(list(m), ["a", "b"])

    def test_pair_map_removal_and_order(self):
        pairs = ovpy.StringIntPairMap()
        self.assertIsNone(_ovpy.StringIntPairMap___setitem__(pairs, "a", [1, 2]))
        self.assertEqual((_ovpy.StringIntPairMap___getitem__(pairs, "a"), pairs.count("a")), ((1, 2), 1))
        # Two arguments remove the key, silently when it is not there.
        self.assertIsNone(_ovpy.StringIntPairMap___setitem__(pairs, "a"))
        self.assertIsNone(_ovpy.StringIntPairMap___setitem__(pairs, "a"))
        self.assertFalse(pairs.has_key("a") or "a" in pairs)
        for key in ("b", "B", "ab"):
            pairs[key] = (len(key), 0)
        self.assertEqual(pairs.keys(), ["B", "ab", "b"])
        self.assertEqual(pairs.items(), [("B", (1, 0)), ("ab", (2, 0)), ("b", (1, 0))])
        copy = pairs.asdict()
        copy["B"] = (9, 9)
        self.assertEqual(pairs["B"], (1, 0))

    def test_searching_positions(self):
        m = ovpy.StringIntMap({"a": 1, "c": 3})
        self.assertTrue(m.find("b") == m.end())
        self.assertEqual(m.find("c").value(), ("c", 3))
        self.assertEqual((m.lower_bound("a").value(), m.upper_bound("a").value()), (("a", 1), ("c", 3)))
        self.assertEqual(m.lower_bound("b").value(), ("c", 3))
        self.assertTrue(m.upper_bound("c") == m.end())
        self.assertRaisesText(
            ValueError, f"invalid null reference in method 'StringIntMap_find', argument 2 of type "
                        f"'{INT_MAP}::key_type const &'", m.find, None)

    def test_changes_make_positions_stale(self):
        m = ovpy.StringIntMap({"a": 1, "b": 2})
        position, keys = m.find("a"), m.key_iterator()
        m["a"] = 5  # an existing key: nothing moves
        self.assertEqual(position.value(), ("a", 5))
        del m["b"]
        self.assertRaisesText(ValueError, "stale container position", position.value)
        self.assertRaisesText(ValueError, "stale container position", next, keys)
        self.assertRaisesText(TypeError, f"in method 'StringIntMap_erase', argument 2 of type "
                                         f"'{INT_MAP}::iterator'", m.erase, position)
        self.assertEqual(dict(m.items()), {"a": 5})


if __name__ == "__main__":
    unittest.main()
