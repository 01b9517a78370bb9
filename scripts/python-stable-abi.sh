#!/usr/bin/env bash
# Writes the list of Python's stable-ABI symbols that the Python module may import
# (scripts/python-stable-abi.txt) from the interpreter's own headers: every
# function and object that Python.h declares for extensions built with Py_LIMITED_API set to
# the given release (PyAPI_FUNC and PyAPI_DATA under that definition), one name a line,
# sorted. Functions that the headers' inline functions and macros call (_Py_Dealloc,
# _Py_DecRef) are in the list, since a module built on those headers imports them.
# Names that the headers declare for every release although they came later (3.11's
# pyerrors.h declares PyExc_BaseExceptionGroup without its guard) are left out for the
# releases before theirs: the table `later` below, from the stable ABI's own record.
# Usage: scripts/python-stable-abi.sh [LIMITED_API_HEX [INCLUDE_DIR]] > stable-abi.txt
set -euo pipefail
version="${1:-0x030A0000}"
include="${2:-$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_paths()["include"])')}"
[ -f "$include/Python.h" ] || { echo "python-stable-abi: no Python.h in $include" >&2; exit 1; }
release="$(/usr/bin/python3 - "$include" <<'EOF'
import re, sys
text = open(sys.argv[1] + "/patchlevel.h").read()
print(re.search(r'#define PY_VERSION\s+"([^"]+)"', text).group(1))
EOF
)"

echo "# Python's stable ABI: the symbols that Python $release's headers declare for"
echo "# Py_LIMITED_API=$version (made by scripts/python-stable-abi.sh from $include)."
echo "# Py_LIMITED_API $version"
echo '#include <Python.h>' |
  gcc -E -P -x c -DPy_LIMITED_API="$version" '-DPyAPI_FUNC(t)=__ov_func__ t' \
    '-DPyAPI_DATA(t)=extern __ov_data__ t' -I"$include" - |
  tr '\n' ' ' | sed 's/;/;\n/g' |
  /usr/bin/python3 -c '
import re, sys
names = set()
for line in sys.stdin:
    at = line.find("__ov_")
    if at < 0:
        continue
    line = line[at:]
    if line.startswith("__ov_func__"):
        # The name is the first identifier followed by an opening bracket.
        match = re.search(r"([A-Za-z_]\w*)\s*\(", line[len("__ov_func__"):])
    else:
        body = line[len("__ov_data__"):].rstrip(" ;\n")
        # An object, an array, or a pointer to a function: (*name)(...).
        match = re.search(r"\(\s*\*\s*([A-Za-z_]\w*)\s*\)", body) or \
            re.search(r"([A-Za-z_]\w*)\s*(\[[^\]]*\])?\s*$", body)
    if not match:
        sys.exit("python-stable-abi: cannot read the declaration " + line.strip())
    names.add(match.group(1))
# Name: the first release whose stable ABI has it, for names the headers do not guard.
later = {"PyExc_BaseExceptionGroup": 0x030B0000}
version = int(sys.argv[1], 16)
names = {n for n in names if later.get(n, 0) <= version}
print("\n".join(sorted(names)))
' "$version"
