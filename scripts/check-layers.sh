#!/usr/bin/env bash
# Fails, naming each one, when a source file includes a header of a higher floor than its
# own without an "allow" line in scripts/layers.txt (the table of floors, which says how to
# read it). Usage: scripts/check-layers.sh [--table FILE] [SOURCES_FOLDER]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
table="$root/scripts/layers.txt"
if [ "${1:-}" = "--table" ]; then
  table="$2"
  shift 2
fi
sources="${1:-$root/sources}"
exec /usr/bin/python3 - "$table" "$sources" <<'PY'
import os
import re
import sys

table_path, sources = sys.argv[1], sys.argv[2]
floors = []      # names, lowest first
prefixes = {}    # prefix -> floor index
allowed = set()  # (file, header)
for number, line in enumerate(open(table_path, encoding="utf-8"), 1):
    words = line.split("#", 1)[0].split()
    if not words:
        continue
    if words[0] == "floor" and len(words) >= 2:
        if words[1] not in floors:
            floors.append(words[1])
        for prefix in words[2:]:
            prefixes[prefix] = floors.index(words[1])
    elif words[0] == "allow" and len(words) == 3:
        allowed.add((words[1], words[2]))
    else:
        sys.exit(f"check-layers: {table_path}:{number}: not a floor or allow line")
if "application" not in floors:
    sys.exit(f"check-layers: {table_path} has no floor \"application\"")
top = floors.index("application")


def floor_of(path):
    best, index = "", top
    for prefix, level in prefixes.items():
        if path.startswith(prefix) and len(prefix) > len(best):
            best, index = prefix, level
    return index


include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
leaks = []
used = set()
for folder, _, files in os.walk(sources):
    for name in sorted(files):
        if not name.endswith((".h", ".hpp", ".cpp", ".inl")):
            continue
        path = os.path.join(folder, name)
        rel = os.path.relpath(path, sources)
        own = floor_of(rel)
        with open(path, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = include.match(line)
                if not match:
                    continue
                header = match.group(1)
                if not os.path.exists(os.path.join(sources, header)):
                    continue  # a system or generated header
                other = floor_of(header)
                if other <= own:
                    continue
                rule = next((r for r in allowed if rel.startswith(r[0]) and header.startswith(r[1])), None)
                if rule:
                    used.add(rule)
                    continue
                leaks.append(f"{rel}:{number}: {floors[own]} includes {header} ({floors[other]})")
for leak in sorted(leaks):
    print(leak)
stale = sorted(allowed - used)
for rel, header in stale:
    print(f"check-layers: allowed, but no longer included: {rel} {header} (remove its line)")
if leaks:
    print(f"check-layers: {len(leaks)} include(s) run upward; see {table_path}")
    sys.exit(1)
if stale:
    sys.exit(1)
print(f"check-layers: no upward include ({len(allowed)} allowed)")
PY
