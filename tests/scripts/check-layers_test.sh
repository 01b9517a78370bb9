#!/usr/bin/env bash
# The floor check: the engine's own tree passes; a lower file that includes a header of a
# higher floor fails, named with its line; an allowed include passes; an allow line that no
# include uses any more fails; a table without the top floor is refused.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$root/scripts/check-layers.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/check-layers-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source "$root/tests/scripts/expect.sh"

expect 0 '^check-layers: no upward include' -- bash "$check"

mkdir -p "$work/src/foundation/voxels" "$work/src/projects" "$work/src/platform"
echo '#pragma once' > "$work/src/core.h"
echo '#pragma once' > "$work/src/projects/baseproject.h"
printf '#include <vector>\n#include "foundation/voxels/raster.h"\n' > "$work/src/foundation/voxels/driver.cpp"
echo '#pragma once' > "$work/src/foundation/voxels/raster.h"
echo '#include "foundation/voxels/raster.h"' > "$work/src/platform/layer.cpp"
cat > "$work/table.txt" <<'TABLE'
floor platform platform/
floor data foundation/voxels/
floor application
TABLE
# Downward and sideways includes are fine; so is a platform layer's upward one? No: it is
# named.
expect 1 '^platform/layer.cpp:1: platform includes foundation/voxels/raster.h \(data\)$' -- \
  bash "$check" --table "$work/table.txt" "$work/src"
rm "$work/src/platform/layer.cpp"
expect 0 'no upward include \(0 allowed\)' -- bash "$check" --table "$work/table.txt" "$work/src"

# One new upward include into core.h and one into projects/.
printf '#include "core.h"\n#include "projects/baseproject.h"\n' >> "$work/src/foundation/voxels/driver.cpp"
expect 1 'foundation/voxels/driver.cpp:3: data includes core.h \(application\)' -- \
  bash "$check" --table "$work/table.txt" "$work/src"
expect 1 'driver.cpp:4: data includes projects/baseproject.h \(application\)' -- \
  bash "$check" --table "$work/table.txt" "$work/src"

# Allowed by file and header, and by prefixes.
printf 'allow foundation/voxels/driver.cpp core.h\nallow foundation/ projects/\n' >> "$work/table.txt"
expect 0 'no upward include \(2 allowed\)' -- bash "$check" --table "$work/table.txt" "$work/src"

# An allowance that nothing uses any more is stale.
printf '#include "foundation/voxels/raster.h"\n' > "$work/src/foundation/voxels/driver.cpp"
expect 1 'allowed, but no longer included: foundation/voxels/driver.cpp core.h' -- \
  bash "$check" --table "$work/table.txt" "$work/src"

printf 'floor platform platform/\n' > "$work/bad.txt"
expect 1 'has no floor "application"' -- bash "$check" --table "$work/bad.txt" "$work/src"
printf 'floor platform platform/\nfloors application\n' > "$work/bad.txt"
expect 1 'bad.txt:2: not a floor or allow line' -- bash "$check" --table "$work/bad.txt" "$work/src"

if [ "$failures" -eq 0 ]; then
  echo "7 passed, 0 failed"
  exit 0
fi
echo "$((7 - failures)) passed, $failures failed"
exit 1
