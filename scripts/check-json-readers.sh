#!/usr/bin/env bash
# Fails, naming each line, when a source of the engine, the host or the Python module reads
# JSON text with JsonCpp's own reader instead of QF::ParseJson (qfframework/qfjson.h), the
# one reader that bounds nesting and catches what JsonCpp throws.
# Usage: scripts/check-json-readers.sh [FOLDER...]   (default: sources/ and tools/)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "$#" -eq 0 ]; then
  set -- "$root/sources" "$root/tools"
fi
pattern='CharReaderBuilder|parseFromStream|Json::Reader|newCharReader|Json::Features'
found="$(grep -rnE --include='*.cpp' --include='*.h' --include='*.hpp' --include='*.inl' \
  --include='*.i' -- "$pattern" "$@" | grep -vE '(^|/)qfframework/qfjson\.cpp:' || true)"
if [ -n "$found" ]; then
  echo "check-json-readers: JSON read around QF::ParseJson:"
  echo "$found"
  exit 1
fi
echo "check-json-readers: every JSON read goes through QF::ParseJson"
