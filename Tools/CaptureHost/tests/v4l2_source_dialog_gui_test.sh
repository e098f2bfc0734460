#!/usr/bin/env bash
# v4l2_source_dialog_gui_test.sh HOST MODULE REGSVR ARTEFACT_DIR    (run under scripts/with-xvfb)
#
# `framelynx-capture source-dialog --driver 0` on a screen with a fake V4L2 camera as driver 0
# (FLX_V4L2_FAKE=1): with Framelynx.so registered in a fresh platform prefix, the camera's source
# dialog appears with its caption and a row per control; a click on the contrast slider's track
# moves it, a click on the automatic white balance box clears it (the screen shows both), Cancel
# closes the dialog and the host ends with status 0. Every wait has a time-out. Keeps a screenshot
# of the dialog after the changes in ARTEFACT_DIR.
set -euo pipefail

host=$1
module=$2
regsvr=$3
artefacts=$4
. "$(dirname "$0")/../../../scripts/gui-test-steps"
gui_test_begin "$artefacts" v4l2_source_dialog

# The GUI tests of this folder share their artefact directory and run side by side, so every file
# a test keeps there is named after the test.
pid=""
trap gui_test_cleanup EXIT
gui_test_prefix "$regsvr" "$module"
export FLX_V4L2_FAKE=1

: >"$log"
"$host" source-dialog --driver 0 >"$log" 2>&1 &
pid=$!
find_window ' - Video Source$' "the source dialog did not appear"
[ "$(xdotool getwindowname "$window")" = "Fake Camera 0 - Video Source" ] ||
  fail "the dialog's caption is '$(xdotool getwindowname "$window")'"
# Dialog units to pixels: x * 7 / 4 and y * 14 / 8. 240 x 114 units: five rows of 16 and the buttons.
[ "$WIDTH" -eq 420 ] && [ "$HEIGHT" -eq 200 ] || fail "dialog is ${WIDTH}x${HEIGHT}, not 420x200"

# Shoots the dialog until REGION (WxH+X+Y of it) differs from v4l2_before.png, or fails with MESSAGE.
wait_for_change() {
  wait_for_shot differ "$artefacts/v4l2_before.png" "$artefacts/v4l2_source_dialog.png" "$1" "$2"
}

# Whether the inside of the white balance box (see below) in FILE has dark pixels: the check.
box_checked() {
  local mean
  mean=$(convert "$1" -crop 6x6+17+106 -colorspace Gray -threshold 50% -format '%[fx:mean]' info:)
  awk -v m="$mean" 'BEGIN { exit !(m < 1) }'
}

at 20 20
shoot "$artefacts/v4l2_before.png"
box_checked "$artefacts/v4l2_before.png" || fail "the white balance box opened without the camera's check"
# The contrast slider, row 1: 80, 23, 153 x 14 -> 140, 40, 267 x 24; a click on its track near the
# right end brings the knob there (its slot at 385 across, above the track's line).
at 395 52
xdotool click 1
wait_for_change 10x6+380+43 "the contrast slider's knob did not move to the click"
# The white balance box, row 3: 7, 57, 226 x 10 -> 12, 99, 395 x 17; the inside of its square at
# the left loses the check (the focus frame around the whole row stays outside this region).
at 20 108
xdotool click 1
wait_for_change 6x6+17+106 "the check box still shows its check"
box_checked "$artefacts/v4l2_source_dialog.png" && fail "the white balance box shows a check after the click"
# Cancel: 183, 93, 50 x 14 -> 320, 162, 87 x 24.
at 360 174
xdotool click 1
wait_for_exit "$pid"
pid=""
grep -q '^The source dialog of driver 0 (Fake Camera 0) has closed\.$' "$log" ||
  fail "the host did not report the dialog closed"
rm -rf "$artefacts/v4l2_before.png"
echo "PASS: screenshot in $artefacts/v4l2_source_dialog.png"
