#!/usr/bin/env bash
# source_dialog_gui_test.sh HOST MODULE REGSVR ARTEFACT_DIR    (run under scripts/with-xvfb)
#
# `framelynx-capture source-dialog --driver 0` on a screen: with Framelynx.so registered in a
# fresh platform prefix, the 24-bit virtual camera's source dialog appears with its caption and
# layout; another colour scheme is picked in its drop-down list (the list shows it), OK closes it
# and the host ends with status 0. A second run closes the dialog with Escape. Every wait has a
# time-out. Keeps a screenshot of the dialog with the new pick in ARTEFACT_DIR.
set -euo pipefail

host=$1
module=$2
regsvr=$3
artefacts=$4
. "$(dirname "$0")/../../../scripts/gui-test-steps"
gui_test_begin "$artefacts" source_dialog

# The GUI tests of this folder share their artefact directory and run side by side, so every file
# a test keeps there is named after the test.
pid=""
trap gui_test_cleanup EXIT
gui_test_prefix "$regsvr" "$module"

# Starts the host and finds its dialog: sets pid, window, X, Y, WIDTH, HEIGHT.
open_dialog() {
  : >"$log"
  "$host" source-dialog --driver 0 >"$log" 2>&1 &
  pid=$!
  find_window ' - Video Source$' "the source dialog did not appear"
  [ "$(xdotool getwindowname "$window")" = "Virtual Camera (24-bit RGB) - Video Source" ] ||
    fail "the dialog's caption is '$(xdotool getwindowname "$window")'"
  # Dialog units to pixels: 7 x 14 base units (8 points), x * 7 / 4 and y * 14 / 8.
  [ "$WIDTH" -eq 326 ] && [ "$HEIGHT" -eq 95 ] || fail "dialog is ${WIDTH}x${HEIGHT}, not 326x95"
  # Without a window manager the pointer must be over the dialog before keys are sent; --sync
  # waits until the server has moved it there.
  at 20 70
}

# Polls `check` until it succeeds, or fails with MESSAGE after STEP_TIMEOUT seconds.
wait_until() {
  local message=$1 deadline=$((SECONDS + STEP_TIMEOUT))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$message"
    sleep 0.05
  done
}
# Whether the screen below the list differs from source_dialog_below_list.png's shot of it: the list's menu is open.
menu_open() {
  import -window root -crop "226x60+$((X + 88))+$((Y + 33))" "$artefacts/source_dialog_menu.png" &&
    [ "$(differing_pixels "$artefacts/source_dialog_below_list.png" "$artefacts/source_dialog_menu.png")" -gt 0 ] 2>/dev/null
}

# The drop-down list: 50, 7, 129 wide -> 88, 12, 226 wide; one line (21 pixels) high on screen.
readonly list_region=226x21+88+12

open_dialog
shoot "$artefacts/source_dialog_before.png"
# Pick the next scheme: the list's menu opens on the current one; Down, then Enter takes the next.
at 200 22
import -window root -crop "226x60+$((X + 88))+$((Y + 33))" "$artefacts/source_dialog_below_list.png"
xdotool click 1
wait_until "the list's menu did not open" menu_open
xdotool key Down Return
wait_for_shot differ "$artefacts/source_dialog_before.png" "$artefacts/source_dialog.png" "$list_region" \
  "the list still shows the first scheme"
# OK: 75, 33, 50 x 14 -> 131, 58, 88 x 25.
at 175 70
xdotool click 1
wait_for_exit "$pid"
pid=""
grep -q '^The source dialog of driver 0 (Virtual Camera (24-bit RGB)) has closed\.$' "$log" ||
  fail "the host did not report the dialog closed"

# Escape closes it too, keeping the scheme (which lives in the host's process).
open_dialog
xdotool key Escape
wait_for_exit "$pid"
pid=""
rm -rf "$artefacts/source_dialog_before.png" "$artefacts/source_dialog_below_list.png" "$artefacts/source_dialog_menu.png"
echo "PASS: screenshot in $artefacts/source_dialog.png"
