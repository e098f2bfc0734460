#!/usr/bin/env bash
# sightline_gui_test.sh SIGHTLINE FRAMELYNX_MODULE GLASSMERE_MODULE FLX_REGSVR ARTEFACT_DIR
# (run under scripts/with-xvfb)
#
# Sightline for real: both modules registered in a fresh platform prefix, the program started,
# Start clicked. The view must show the 24-bit virtual camera's picture upright: the sequence stamp
# read back from the screenshot's stamp cells gives the frame, and the frame gives where its orange
# square is; the square must be there and not at the mirrored place. The stamp advances between two
# screenshots; the button's caption changes; Stop freezes the picture and restores the caption;
# Source ... opens the camera's dialog, where the next scheme turns the square black in the next
# capture; Escape ends the program, still capturing, with status 0. Every wait has a time-out. Keeps its screenshot in ARTEFACT_DIR.
set -euo pipefail

program=$1
framelynx=$2
glassmere=$3
regsvr=$4
artefacts=$5
. "$(dirname "$0")/../../../scripts/gui-test-steps"
gui_test_begin "$artefacts" sightline

pid=""
trap gui_test_cleanup EXIT
gui_test_prefix "$regsvr" "$framelynx" "$glassmere"

"$program" >>"$log" 2>&1 &
pid=$!

find_window '^Framelynx Sightline$' "the dialog did not appear"
# 413 x 298 dialog units at 7 x 14 base units (x * 7 / 4, y * 14 / 8).
[ "$WIDTH" -eq 723 ] && [ "$HEIGHT" -eq 522 ] || fail "dialog is ${WIDTH}x${HEIGHT}, not 723x522"
dialog_x=$X
dialog_y=$Y

at() { xdotool mousemove --sync $((dialog_x + $1)) $((dialog_y + $2)); }
# Start/Stop (265, 279, 50 x 12 units: 464, 488, 88 x 21 pixels): the middle of its caption, clear
# of the focus box a click draws.
readonly caption_region=40x9+488+494

# The 640 x 480 picture in the view: the client area less the 36-pixel button band, 1 pixel in on
# every side, fitted keeping the aspect ratio and centred. Prints "x0 y0 scale".
picture_place() {
  awk -v w="$WIDTH" -v h="$HEIGHT" 'BEGIN {
    vw = w - 2; vh = h - 38; s = vw / 640; if (vh / 480 < s) s = vh / 480
    printf "%f %f %f\n", 1 + (vw - 640 * s) / 2, 1 + (vh - 480 * s) / 2, s }'
}
read -r x0 y0 scale <<<"$(picture_place)"
# The screen pixel of picture pixel (x, y), y counted from the top.
screen_x() { awk -v x0="$x0" -v s="$scale" -v x="$1" 'BEGIN { printf "%d", x0 + (x + 0.5) * s }'; }
screen_y() { awk -v y0="$y0" -v s="$scale" -v y="$1" 'BEGIN { printf "%d", y0 + (y + 0.5) * s }'; }

# The frame a screenshot shows: "SEQUENCE SQUARE MIRRORED", the stamp of its top row and the
# colours at the centre of the square that frame draws (640 x 480: 96-pixel square at
# 256 + 6 n mod 289, 3 n mod 385) and at the place upside down.
read_frame() {
  local image=$1 format cell sequence=0
  format=$(awk -v x0="$x0" -v y0="$y0" -v s="$scale" 'BEGIN {
    for (bit = 0; bit < 32; ++bit) printf "%%[hex:p{%d,%d}] ", x0 + (bit * 8 + 4.5) * s, y0 + 4.5 * s }')
  for cell in $(convert "$image" -format "$format" info:); do
    sequence=$((sequence * 2 + (0x${cell:0:2} > 0x80 ? 1 : 0)))
  done
  local left=$((256 + sequence * 6 % 289 + 48)) top=$((sequence * 3 % 385 + 48))
  local colours
  colours=$(convert "$image" -format \
    "%[hex:p{$(screen_x $left),$(screen_y $top)}] %[hex:p{$(screen_x $left),$(screen_y $((479 - top)))}]" info:)
  echo "$sequence $colours"
}

# Whether two RRGGBB colours are within 8 per channel (the view's scaler filters).
near() {
  local c
  for c in 0 2 4; do
    local d=$((0x${1:c:2} - 0x${2:c:2}))
    [ "${d#-}" -le 8 ] || return 1
  done
}
upright() { near "$1" FF9900 && ! near "$2" FF9900; }

# A screenshot whose frame has its square away from the middle row, where the mirrored place
# differs from the true one; "SEQUENCE SQUARE MIRRORED" of it.
shoot_frame() {
  local deadline=$((SECONDS + STEP_TIMEOUT)) seen
  while :; do
    shoot "$1"
    seen=$(read_frame "$1")
    read -r n _ _ <<<"$seen"
    top=$((n * 3 % 385 + 48))
    if [ "$n" -gt 0 ] && [ $((top > 240 ? top - 240 : 240 - top)) -gt 60 ]; then
      echo "$seen"
      return
    fi
    [ "$SECONDS" -lt "$deadline" ] || fail "no frame with its square clear of the middle (last: $seen)"
    sleep 0.1
  done
}

at 600 300
shoot "$artefacts/idle.png"
at 508 498
xdotool click 1
wait_caption() {  # same|differ: the caption region against the idle one
  wait_for_shot "$1" "$artefacts/idle.png" "$artefacts/now.png" "$caption_region" \
    "the button's caption did not change as it should ($1)"
}
wait_caption differ

read -r first square mirrored <<<"$(shoot_frame "$artefacts/first.png")"
upright "$square" "$mirrored" ||
  fail "frame $first: square ${square}, mirrored place ${mirrored}: not the upright orange square"
read -r second square mirrored <<<"$(shoot_frame "$artefacts/sightline.png")"
[ "$second" -gt "$first" ] || fail "the stamp did not advance: $first, then $second"
upright "$square" "$mirrored" || fail "frame $second is not upright"

# Stop: the caption is "Start" again and the picture stays as it is.
at 508 498
xdotool click 1
wait_caption same
shoot "$artefacts/stopped.png"
stopped=$(read_frame "$artefacts/stopped.png")
# The camera delivers 25 frames per second: in a second a live view would show 25 new stamps.
deadline=$((SECONDS + 1))
while [ "$SECONDS" -le "$deadline" ]; do
  shoot "$artefacts/now.png"
  [ "$(read_frame "$artefacts/now.png")" = "$stopped" ] || fail "the picture moved after Stop"
  sleep 0.1
done

# Source ... (198, 279: centre 390, 498), which the camera offers while it is not capturing: its
# dialog; the list's next scheme, then OK. The next capture shows the square black.
at 390 498
xdotool click 1
source=$(timeout "$STEP_TIMEOUT" xdotool search --sync --name ' - Video Source$' | head -1) ||
  fail "the source dialog did not appear"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$source")"
xdotool mousemove --sync $((X + 200)) $((Y + 22)) click 1
sleep 0.3
xdotool key Down Return
sleep 0.3
xdotool mousemove --sync $((X + 175)) $((Y + 70)) click 1
deadline=$((SECONDS + STEP_TIMEOUT))
while xdotool search --name ' - Video Source$' >/dev/null 2>&1; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the source dialog did not close"
  sleep 0.1
done
at 508 498
xdotool click 1
wait_caption differ
deadline=$((SECONDS + STEP_TIMEOUT))
until read -r third square mirrored <<<"$(shoot_frame "$artefacts/pastel.png")" && near "$square" 000000; do
  [ "$SECONDS" -lt "$deadline" ] || fail "frame $third after the scheme change: square $square, not black"
done

# Escape ends the program, capture and all.
at 600 300
xdotool key Escape
wait_for_exit "$pid"
rm -rf "$artefacts"/{idle,now,first,pastel,stopped}.png
echo "PASS: screenshot in $artefacts/sightline.png"
