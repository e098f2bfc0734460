#!/usr/bin/env bash
# show_gui_test.sh HOST FRAMELYNX GLASSMERE REGSVR ARTEFACT_DIR    (run under scripts/with-xvfb)
#
# `framelynx-capture capture --show` on a screen, with Framelynx.so and Glassmere.so registered in a
# fresh platform prefix: the preview window appears and shows the camera's picture; Escape closes
# it and the capture ends with its summary and status 0. Then the X server is killed under a
# second preview: the host ends within 2 seconds with one line on standard error and a non-zero
# status, and the camera is free again for the next capture. Every wait has a time-out. Keeps a
# screenshot of the preview in ARTEFACT_DIR.
set -euo pipefail

host=$1
framelynx=$2
glassmere=$3
regsvr=$4
artefacts=$5
. "$(dirname "$0")/../../../scripts/gui-test-steps"
gui_test_begin "$artefacts" show
errors="$artefacts/show.err"

# The GUI tests of this folder share their artefact directory and run side by side, so every file
# a test keeps there is named after the test.
pid=""
trap gui_test_cleanup EXIT
gui_test_prefix "$regsvr" "$framelynx" "$glassmere"

# Starts a preview of 320 x 240 frames and waits for its window and its first frames: sets pid,
# window.
open_preview() {
  : >"$log"
  "$host" capture --show --seconds 60 --size 320x240 --fps 25 >"$log" 2>"$errors" &
  pid=$!
  find_window '^framelynx-capture: driver 0 ' "the preview window did not appear"
  wait_for_line '^frames [0-9]+ '
  at 20 20
}

open_preview
[ "$WIDTH" -eq 320 ] && [ "$HEIGHT" -eq 240 ] || fail "the preview is ${WIDTH}x${HEIGHT}, not 320x240"
# The picture is there: the camera's colour bars, not the black background.
deadline=$((SECONDS + STEP_TIMEOUT))
until import -window "$window" "$artefacts/show.png" &&
  colours=$(convert "$artefacts/show.png" -format '%k' info:) && [ "$colours" -gt 8 ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the preview shows ${colours:-no} colours, not the camera's picture"
  sleep 0.1
done
xdotool key Escape
wait_for_exit "$pid"
pid=""
grep -q '^frames received: ' "$log" || fail "closing the window gave no summary"
grep -qE '^store to screen p99: [0-9]+ ms$' "$log" || fail "the summary has no store-to-screen time"

# The X server goes away under a preview.
open_preview
kill "$XVFB_PID"
killed=$SECONDS
status=0
while kill -0 "$pid" 2>/dev/null; do
  [ $((SECONDS - killed)) -le 2 ] || fail "the host still runs 2 s after the X server went away"
  sleep 0.05
done
wait "$pid" || status=$?
pid=""
[ "$status" -ne 0 ] || fail "the host ended with status 0 after losing its display"
[ "$(wc -l <"$errors")" -eq 1 ] && grep -qE '^framelynx-capture: the X display .* went away; ending$' "$errors" ||
  fail "standard error is not the one line on the lost display: $(cat "$errors")"
# The camera is free: a capture without a display takes frames from it at once.
DISPLAY= timeout "$STEP_TIMEOUT" "$host" capture --frames 3 --size 320x240 >"$log" 2>&1 ||
  fail "the camera is not free after the host lost its display"
rm -rf "$errors"
echo "PASS: screenshot in $artefacts/show.png"
