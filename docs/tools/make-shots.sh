#!/usr/bin/env bash
# Makes the README's pictures of the tools at work again: a microscope-like stack (256 x 256 x
# 60 voxels of 0.5 x 0.5 x 2 um, 16-bit over a noise floor, 16 blobs at every depth) converted
# into a project, then for each tool a fresh `orvanta view` of it on an X server of its own
# (1200 x 800), the desktop headset started from the overlay, the tool taken from the menus'
# Tools grid and used with xdotool as a person would, and the window's picture cropped to the
# tool at work into docs/tools/NAME.png.
#
#   docs/tools/make-shots.sh [TOOL...]    every tool below, or only those named
#
# Not a test: after a click or a key it waits until the window's picture has changed and
# settled (docs/tools/settle.py, with the window tests' measure of a settled picture), and
# says so on stderr when it did not within its deadline; a drag or a held key (a walk, a
# gesture) takes its own time. Look at each picture before keeping it. Needs Xvfb, xdotool,
# ImageMagick and Debian's python3 with numpy, Pillow and tifffile. ORVANTA names the program
# (default: the build's).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="${ORVANTA:-$root/build/bin/orvanta}"
out="${SHOTS_OUT:-$root/docs/tools}"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-shots-XXXXXX")"
export HOME="$work/home" LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS="${LP_NUM_THREADS:-2}"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_RUNTIME_DIR
mkdir -p "$HOME" "$out"
view_pid="" xvfb_pid=""

finish() {
  [ -n "$view_pid" ] && kill "$view_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  # SHOTS_KEEP=DIR keeps the whole pictures, to choose the crops from.
  [ -n "${SHOTS_KEEP:-}" ] && mkdir -p "$SHOTS_KEEP" && cp "$work"/*.png "$SHOTS_KEEP"/ 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# The stack and its project.
/usr/bin/python3 "$root/tests/tools/microscope.py" stack "$work/cells.tif" --shape 60,256,256 \
  --voxel 0.5,0.5,2 --bits 16 --objects 16 --radius 6 >/dev/null
project="$("$bin" convert "$work/cells.tif" "$work/cells.ovg")"

# An X server on a free display.
for n in $(seq 640 700); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1200x800x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break 2; sleep 0.2; done
done

# settle NAME [UNLIKE] [SECONDS]: the window's picture once it has settled (and differs from
# the picture UNLIKE), as $work/NAME.png; SECONDS (60) at most, then a word on stderr.
settle() {
  /usr/bin/python3 "$root/docs/tools/settle.py" "$view_pid" "$work/$1.png" "${2:+$work/$2.png}" \
    "${3:-60}" || true
}
# grab NAME: the picture as it is now (before a click or a key), as $work/NAME.png.
grab() { /usr/bin/python3 "$root/docs/tools/settle.py" grab "$work/$1.png"; }
shot() { settle "$1"; }
# crop NAME W H X Y [SCALE%]: the part of the last picture that shows the tool, as a
# palette PNG in docs/tools.
crop() {
  convert "$work/$1.png" -crop "$2x$3+$4+$5" +repage -resize "${6:-50}%" -colors 256 \
    "PNG8:$out/$1.png"
}
# move X Y: the pointer there, and the picture settled on it (the wand follows the pointer).
move() { xdotool mousemove "$1" "$2"; settle .moved "" 20; }
# click X Y [SECONDS]: a click there, and the picture it changes settled.
click() { move "$1" "$2"; grab .before; xdotool click 1; settle .clicked .before "${3:-30}"; }
key() { grab .before; xdotool key "$@"; settle .keyed .before; }
# press: a click where the pointer is, and the picture it changes settled.
press() { grab .before; xdotool click 1; settle .clicked .before; }
# hold KEY SECONDS: the key held that long (a walk), and the picture settled after.
hold() { xdotool keydown "$1"; sleep "$2"; xdotool keyup "$1"; settle .held; }

# A fresh window of the project, in the desktop headset (the overlay's headset button, then
# the HTC one beside it), a step towards the volume.
start() {
  # A copy of the project of its own: what one tool stores in it (a stroke, a trace, key
  # frames) stays out of the next one's picture.
  rm -rf "$work/copy"; cp -r "$(dirname "$project")" "$work/copy"
  # A surface for the tools that need one: a box of 64 x 64 x 30 voxels in the middle.
  if [ "${2:-}" = surface ]; then
    /usr/bin/python3 -c "import sys; sys.path.insert(0, sys.argv[1]); import firstview; \
firstview.box_obj(sys.argv[2], ((96, 160), (96, 160), (15, 45)))" "$root/tests/tools" \
      "$work/cellbox.obj"
    "$bin" meshes "$work/copy/$(basename "$project")" import "$work/cellbox.obj" >/dev/null
  fi
  "$bin" view "$work/copy/$(basename "$project")" >"$work/view-$1.log" 2>&1 &
  view_pid=$!
  # The window up and its first picture settled (the volume loaded and drawn).
  settle .up "" 180
  move 600 400; click 1150 750
  move 600 400; click 1010 750
  xdotool windowfocus --sync "$(xdotool search --onlyvisible --pid "$view_pid" | head -1)"
  hold w 2.5
  move 600 400
}
stop() {
  "$bin" send 10 >/dev/null 2>&1 || true
  wait "$view_pid" 2>/dev/null || true
  view_pid=""
  if grep -q "Wrong parameter type\|Assertion" "$work/view-$1.log"; then
    echo "$1: the log holds an assertion (kept in $out/$1.log)" >&2
    cp "$work/view-$1.log" "$out/$1.log"
  fi
}

# take COLUMN ROW: the tool in the menus' Tools grid (eight a row, from None), menus shut
# again.
take() {
  key m
  click 688 635
  click $((259 + 78 * $1)) $((85 + 112 * $2))
  key m
}

# take2 COLUMN ROW: the same, when the menus already show the Tools grid.
take2() {
  key m
  click $((259 + 78 * $1)) $((85 + 112 * $2))
  key m
}

# radial DX DY: opens the hand's radial menu (Space), moves the tip towards a section and
# presses it.
radial() {
  move 600 400
  key space
  local i
  for i in 1 2 3 4 5 6 7 8; do xdotool mousemove $((600 + $1 * i / 8)) $((400 + $2 * i / 8)); sleep 0.3; done
  settle .aimed
  key space
}

# pair NAME A B W H X Y [SCALE%]: two pictures side by side (before | after), each cropped.
pair() {
  convert \( "$work/$2.png" -crop "$4x$5+$6+$7" +repage \) \
    \( "$work/$3.png" -crop "$4x$5+$6+$7" +repage \) -bordercolor white -border 2 +append \
    -resize "${8:-50}%" -colors 256 "PNG8:$out/$1.png"
}

shoot_transform() {
  start transform; take 1 0
  move 565 397; shot transform-a
  xdotool mousedown 1; sleep 1
  for i in 1 2 3 4 5 6 7 8; do move $((565 - 20 * i)) $((397 + 6 * i)) 0.4; done
  xdotool mouseup 1; settle .dropped; move 1100 200; shot transform-b
  stop transform; pair transform transform-a transform-b 760 520 220 140
}

shoot_cutplane() {
  start cutplane; take 2 0
  move 600 420; shot cutplane-a
  xdotool mousedown 1; sleep 1.5; move 620 420; xdotool mouseup 1; settle .dropped
  shot cutplane-b
  stop cutplane; pair cutplane cutplane-a cutplane-b 760 520 220 140
}

shoot_teleport() {
  start teleport; take 3 0
  # Look down at the floor a little (right-drag), the cursor on the carpet ahead.
  move 600 300; xdotool mousedown 3
  for i in 1 2; do xdotool mousemove 600 $((300 + 30 * i)); sleep 0.3; done
  xdotool mouseup 3; move 600 560
  # The grip and the touchpad held: the ray from the wand to the floor under the cursor.
  grab .before; xdotool keydown g keydown space; settle teleport-a .before
  xdotool keyup space keyup g; settle teleport-b teleport-a
  stop teleport; pair teleport teleport-a teleport-b 1200 800 0 0 30
}

shoot_camera() {
  start camera; take 4 0
  move 600 420; xdotool mousedown 1; sleep 2; shot camera-a
  xdotool mouseup 1; sleep 6; shot camera-b
  # The question's buttons take clicks while the menus are open: Save.
  key m; move 690 505; move 700 507; press; shot camera-c; key m
  stop camera; pair camera camera-a camera-b 1000 640 100 80 40
}

shoot_keyframes() {
  start keyframes; take 5 0
  move 600 420; press
  # The radial menu's right section held moves the time on; then a step aside, a second key
  # frame.
  key space
  for i in 1 2 3 4 5 6 7 8; do move $((600 + 15 * i)) 420 0.2; done
  sleep 2; move 600 420; key space
  hold d 0.6; press
  shot keyframes-a
  key m; shot keyframes-b; key m
  stop keyframes
  convert \( "$work/keyframes-a.png" -resize 50% \) \
    \( "$work/keyframes-b.png" -crop 260x230+860+260 +repage -resize 174% \) \
    -bordercolor white -border 2 +append -resize 80% -colors 256 "PNG8:$out/keyframes.png"
}

shoot_drawing() {
  start drawing; take 2 1
  move 480 420; xdotool mousedown 1
  for i in $(seq 1 20); do move $((480 + 12 * i)) $((420 + (i % 2) * 12 - 6)) 0.25; done
  xdotool mouseup 1; settle .dropped; move 1100 200; shot drawing
  stop drawing; crop drawing 700 460 250 160 60
}

shoot_decorator() {
  start decorator; take 3 1
  move 548 327; press; move 640 420; press
  move 1100 200; shot decorator
  stop decorator; crop decorator 700 460 250 160 60
}

shoot_coordinates() {
  start coordinates; take 4 1
  move 565 397; shot coordinates-a
  key space; move 566 397; shot coordinates-b
  stop coordinates
  convert \( "$work/coordinates-a.png" -crop 700x420+250+300 +repage \) \
    \( "$work/coordinates-b.png" -crop 700x60+250+620 +repage \) -append -resize 60% \
    -colors 256 "PNG8:$out/coordinates.png"
}

shoot_voicenote() {
  start voicenote; take 7 1
  radial 0 -80; sleep 3; move 600 400; shot voicenote-a
  radial 0 -80; key m; shot voicenote-b; key m
  stop voicenote
  convert \( "$work/voicenote-a.png" -crop 400x300+400+200 +repage \) \
    \( "$work/voicenote-b.png" -crop 300x300+860+240 +repage \) \
    -bordercolor white -border 2 +append -colors 256 "PNG8:$out/voicenote.png"
}

shoot_narrator() {
  start narrator; take 5 2
  radial 0 80; sleep 1; shot narrator-a; sleep 4; shot narrator-b
  radial 0 80; sleep 3; shot narrator-c
  stop narrator; pair narrator narrator-a narrator-c 1000 600 100 100 40
}

# The greyed tools, one after another from the open Tools grid: what each says on the HUD
# when taken up (for five seconds), the lines stacked.
shoot_greyed() {
  start greyed
  key m; click 688 635
  local t names=()
  for t in "1 2" "2 2" "3 2" "4 2" "6 2" "0 3" "2 3"; do
    set -- $t
    click $((412 + 42 * $1)) $((330 + 61 * $2))
    shot "greyed-$1$2"; names+=("$work/greyed-$1$2.png")
  done
  stop greyed
  local pictures=() n
  for n in "${names[@]}"; do
    convert "$n" -crop 1200x70+0+355 +repage "${n%.png}-line.png"; pictures+=("${n%.png}-line.png")
  done
  convert "${pictures[@]}" -append -resize 60% -colors 256 "PNG8:$out/greyed.png"
}

# Surface selection on a project with a surface: a click on the box selects it (outlined,
# its name beside it).
shoot_surfaceselection() {
  start surfaceselection surface; take 3 2
  move 600 400; shot surfaceselection-a
  move 600 420; press; shot surfaceselection-b
  stop surfaceselection
  pair surfaceselection surfaceselection-a surfaceselection-b 600 560 300 180 60
}

shoot_drone() {
  start drone; take 7 2
  click 600 380 5
  shot drone
  stop drone; crop drone 1200 800 0 0 40
}

tools=("$@")
[ ${#tools[@]} -gt 0 ] || tools=(transform cutplane teleport camera keyframes drawing decorator \
  coordinates voicenote narrator greyed surfaceselection drone)
for t in "${tools[@]}"; do "shoot_$t"; done
