#!/usr/bin/env bash
# The JSON reader check: the engine's own tree passes; a source that builds JsonCpp's reader
# itself fails, named with its line; the bounded helper's own use of it passes.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$root/scripts/check-json-readers.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/check-json-readers-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
out="$(bash "$check" 2>&1)" || { echo "FAILED on the tree:"; echo "$out"; failures=$((failures + 1)); }

mkdir -p "$work/src/qfframework" "$work/src/platform/cloud"
echo 'Json::CharReaderBuilder builder;' > "$work/src/qfframework/qfjson.cpp"
echo 'int x;' > "$work/src/platform/cloud/reply.cpp"
bash "$check" "$work/src" >/dev/null 2>&1 || { echo "FAILED: the helper itself was named"; failures=$((failures + 1)); }
printf 'int x;\n  Json::parseFromStream(builder, in, &v, &e);\n' > "$work/src/platform/cloud/reply.cpp"
out="$(bash "$check" "$work/src" 2>&1)"
status=$?
if [ "$status" -ne 1 ] || ! grep -q 'platform/cloud/reply.cpp:2:' <<<"$out"; then
  echo "FAILED: a direct parse was not named (status $status):"
  echo "$out"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "check-json-readers test: all passed"
exit "$failures"
