"""Stale element references and positions refused without touching freed memory, as memcheck
sees it (stale_script.py)."""

import os
import shutil
import subprocess
import sys
import unittest

import ovpytest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stale_script.py")


class MemcheckTest(ovpytest.Case):
    @unittest.skipUnless(shutil.which("valgrind"), "needs valgrind")
    def test_stale_uses_make_no_invalid_access(self):
        # Python's own allocator hides heap blocks from memcheck: use malloc.
        environment = dict(os.environ, PYTHONMALLOC="malloc")
        result = subprocess.run(
            ["valgrind", "--tool=memcheck", "-q", "--error-exitcode=99", sys.executable, SCRIPT],
            capture_output=True, text=True, env=environment)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("Invalid", result.stderr)
        self.assertEqual(result.stdout, "refused 30\n")


if __name__ == "__main__":
    unittest.main()
