#!/usr/bin/env bash
# The stable-ABI check of the Python module: the built module passes (its name, its imports
# and its compile commands); a module made here that calls only stable functions passes, one
# that adds a call outside the stable ABI fails naming that call, one without the abi3 tag
# fails, and a source compiled without Py_LIMITED_API fails. The list in the tree is the one
# that the interpreter's headers give.
# Usage: check-python-abi_test.sh MODULE COMPILE_COMMANDS_JSON
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$root/scripts/check-python-abi.sh"
list="$root/scripts/python-stable-abi.txt"
module="$1"
commands="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/check-python-abi-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source "$root/tests/scripts/expect.sh"

# The list in the tree is what the headers say today.
version="$(sed -n 's/^# Py_LIMITED_API \(0x[0-9A-Fa-f]*\)$/\1/p' "$list")"
if ! diff <(grep -v '^#' "$list") <(bash "$root/scripts/python-stable-abi.sh" "$version" | grep -v '^#') \
    >"$work/list.diff"; then
  echo "FAILED: $list differs from what scripts/python-stable-abi.sh makes:"
  head -20 "$work/list.diff"
  failures=$((failures + 1))
fi

expect 0 "imports [0-9]+ symbols of Python, all in its stable ABI \($version\)" -- \
  bash "$check" "$module" "$list" "$commands"
expect 0 "[0-9]+ sources compiled with Py_LIMITED_API=$version" -- \
  bash "$check" "$module" "$list" "$commands"

include="$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_paths()["include"])')"
build() {  # build NAME DEFINES -- C body of the module's function
  local name="$1" defines="$2"
  shift 3
  printf '#include <Python.h>\nPyObject *probe(PyObject *o) {\n%s\n}\n' "$*" > "$work/$name.c"
  gcc -shared -fPIC $defines -I"$include" -o "$work/$name" "$work/$name.c"
}
build stable.abi3.so "-DPy_LIMITED_API=$version" -- \
  'PyObject *t = PyTuple_New(1); if (!t) return NULL; Py_INCREF(o); PyTuple_SetItem(t, 0, o); return t;'
expect 0 "imports [0-9]+ symbols of Python, all in its stable ABI" -- bash "$check" "$work/stable.abi3.so" "$list"
# The same module with one call that the stable ABI does not offer.
build added.abi3.so "" -- \
  'PyObject *t = PyTuple_New(1); if (!t) return NULL; Py_INCREF(o); PyTuple_SetItem(t, 0, o); (void)_PyObject_GetDictPtr(o); return t;'
expect 1 "imports _PyObject_GetDictPtr, which is not in Python's stable ABI" -- \
  bash "$check" "$work/added.abi3.so" "$list"
expect 1 "1 offence" -- bash "$check" "$work/added.abi3.so" "$list"
# A module built for 3.11's limited API that calls a function added in 3.11 (PyType_GetName)
# does not load in 3.10: the list of 3.10's names refuses it.
build newer.abi3.so "-DPy_LIMITED_API=0x030B0000" -- \
  'return PyType_GetName(Py_TYPE(o));'
expect 1 "imports PyType_GetName, which is not in Python's stable ABI \($version\)" -- \
  bash "$check" "$work/newer.abi3.so" "$list"
# Python 3.11's headers declare PyExc_BaseExceptionGroup (new in 3.11) for every release: a
# module built for 3.10 that uses it would not load there, and the list refuses it.
build group.abi3.so "-DPy_LIMITED_API=$version" -- \
  'return PyObject_IsInstance(o, PyExc_BaseExceptionGroup) == 1 ? o : NULL;'
expect 1 "imports PyExc_BaseExceptionGroup, which is not in Python's stable ABI \($version\)" -- \
  bash "$check" "$work/group.abi3.so" "$list"
# A module named for one interpreter.
cp "$work/stable.abi3.so" "$work/stable.cpython-311-x86_64-linux-gnu.so"
expect 1 "not named with the abi3 tag" -- bash "$check" "$work/stable.cpython-311-x86_64-linux-gnu.so" "$list"

# A source of the module compiled without the limited interface.
printf '[{"directory": "%s", "file": "a.cpp", "output": "x/_probe.dir/a.cpp.o", "command": "c++ -DPy_LIMITED_API=%s -c a.cpp"},
 {"directory": "%s", "file": "b.cpp", "output": "x/_probe.dir/b.cpp.o", "command": "c++ -c b.cpp"},
 {"directory": "%s", "file": "c.cpp", "output": "x/other.dir/c.cpp.o", "command": "c++ -c c.cpp"}]\n' \
  "$work" "$version" "$work" "$work" > "$work/commands.json"
cp "$work/stable.abi3.so" "$work/_probe.abi3.so"
expect 1 "b.cpp is not compiled with Py_LIMITED_API=$version" -- \
  bash "$check" "$work/_probe.abi3.so" "$list" "$work/commands.json"
expect 1 "names no source of _absent" -- \
  bash "$check" "$(cp "$work/stable.abi3.so" "$work/_absent.abi3.so"; echo "$work/_absent.abi3.so")" "$list" "$work/commands.json"
expect 2 "usage" -- bash "$check" "$work/missing.abi3.so" "$list"

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "check-python-abi: all cases passed"
