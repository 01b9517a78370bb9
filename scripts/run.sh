#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the host program: its version, then
#   no argument:        the demo (a generated TIFF series converted into a project);
#   one project:        its description;
#   TIFF file(s):       converted into a project in a new temporary folder, then described;
# and finally a picture of that project's volume, rendered to a PNG beside it (under
# xvfb-run when there is no DISPLAY).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
# The program with its data, and the Python module: what `cmake --install build` installs.
bash scripts/build.sh --target orvanta orvanta_data _ovpy OrvantaPython
build="${ORVANTA_BUILD_DIR:-$root/build}"
"$build/bin/orvanta" version
bin="$build/bin/orvanta"

# Renders project $1 to $1 with ".png" in place of ".ovg" (or appended to a folder's name).
render() {
  local project="$1" picture
  case "$project" in
    *.ovg) picture="${project%.ovg}.png" ;;
    *) picture="${project%/}.png" ;;
  esac
  if [ -n "${DISPLAY:-}" ]; then
    "$bin" render "$project" "$picture"
  else
    LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a "$bin" render "$project" "$picture"
  fi
}

if [ "$#" -eq 0 ]; then
  log="$(mktemp "${TMPDIR:-/tmp}/orvanta-demo-XXXXXX.log")"
  "$bin" demo | tee "$log"
  folder="$(sed -n 's/^demo folder: //p' "$log")"
  rm -f "$log"
  project="$(find "$folder" -name '*.ovg' -print -quit)"
elif [ "$#" -eq 1 ] && "$bin" info "$1" >/dev/null 2>&1; then
  "$bin" info "$1"
  project="$1"
else
  out="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-run-XXXXXX")/volume.ovg"
  project="$("$bin" convert "$@" "$out")"
  "$bin" info "$project"
fi
render "$project"
