#!/usr/bin/env bash
# Checks that a Python module is built on Python's stable ABI:
#  - its file name carries the abi3 tag ("NAME.abi3.so");
#  - every symbol of Python's namespace (Py..., _Py...) that it imports
#    (`nm -D --undefined-only`) is in the stable-ABI list (scripts/python-stable-abi.sh);
#  - with a compile command database, every source of the module was compiled with
#    Py_LIMITED_API set to the list's release.
# Prints each offence and exits 1 when there is one; exits 2 on bad arguments.
# Usage: scripts/check-python-abi.sh MODULE [STABLE_ABI_LIST [COMPILE_COMMANDS_JSON]]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
module="${1:-}"
list="${2:-$root/scripts/python-stable-abi.txt}"
commands="${3:-}"
if [ -z "$module" ] || [ ! -f "$module" ] || [ ! -f "$list" ]; then
  echo "usage: check-python-abi.sh MODULE [STABLE_ABI_LIST [COMPILE_COMMANDS_JSON]]" >&2
  exit 2
fi
version="$(sed -n 's/^# Py_LIMITED_API \(0x[0-9A-Fa-f]*\)$/\1/p' "$list")"
if [ -z "$version" ]; then
  echo "check-python-abi: $list does not name its Py_LIMITED_API release" >&2
  exit 2
fi

failures=0
name="$(basename "$module")"
case "$name" in
  *.abi3.so) ;;
  *) echo "check-python-abi: $name is not named with the abi3 tag (NAME.abi3.so)"
     failures=$((failures + 1)) ;;
esac

if ! imported="$(nm -D --undefined-only "$module" 2>&1)"; then
  echo "check-python-abi: nm cannot read $module: $imported" >&2
  exit 2
fi
# Symbols of Python's namespace, without their version suffix.
python_symbols="$(awk '{print $NF}' <<<"$imported" | sed 's/@.*//' | grep -E '^_?Py' | sort -u)"
outside="$(comm -23 <(printf '%s\n' "$python_symbols" | sed '/^$/d') <(grep -v '^#' "$list" | sort -u))"
count="$(printf '%s\n' "$python_symbols" | sed '/^$/d' | wc -l)"
if [ -n "$outside" ]; then
  while read -r symbol; do
    echo "check-python-abi: $name imports $symbol, which is not in Python's stable ABI ($version)"
    failures=$((failures + 1))
  done <<<"$outside"
fi

if [ -n "$commands" ]; then
  stem="${name%%.*}"
  if ! report="$(/usr/bin/python3 - "$commands" "$stem" "$version" <<'EOF'
import json, sys
commands, stem, version = sys.argv[1:]
sources = [entry for entry in json.load(open(commands))
           if "/%s.dir/" % stem in entry.get("output", entry.get("command", ""))]
if not sources:
    print("check-python-abi: %s names no source of %s" % (commands, stem))
    sys.exit(1)
bad = 0
for entry in sources:
    if "-DPy_LIMITED_API=%s" % version not in entry["command"].split():
        print("check-python-abi: %s is not compiled with Py_LIMITED_API=%s" % (entry["file"], version))
        bad += 1
print("%d sources compiled with Py_LIMITED_API=%s" % (len(sources), version))
sys.exit(1 if bad else 0)
EOF
  )"; then
    failures=$((failures + 1))
  fi
  echo "$report"
fi

if [ "$failures" -gt 0 ]; then
  echo "check-python-abi: $failures offence(s) in $name"
  exit 1
fi
echo "check-python-abi: $name imports $count symbols of Python, all in its stable ABI ($version)"
