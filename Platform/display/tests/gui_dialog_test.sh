#!/usr/bin/env bash
# gui_dialog_test.sh PROGRAM ARTEFACT_DIR    (run under scripts/with-xvfb)
#
# Drives the display test program for real: photographs the window a second thread paints, clicks
# a button (which takes the focus), moves the focus with Tab and Shift+Tab, types into the combo
# box's edit field, drags the slider one step at a time, photographs the dialog, picks a file in the
# file chooser by pasting its path, presses Escape and checks what the program's handlers printed.
# Each step waits for what it needs to see (a line of the program's, a window, an ended process),
# every wait with a time-out. Keeps the screenshot in ARTEFACT_DIR.
set -euo pipefail

program=$1
artefacts=$2
. "$(dirname "$0")/../../../scripts/gui-test-steps"
gui_test_begin "$artefacts" gui_dialog

"$program" >"$log" 2>&1 &
pid=$!
clip_pid=""
trap 'kill "$pid" $clip_pid 2>/dev/null || true' EXIT

wait_for_line '^ready$'

# The second thread's window, painted from that thread (kThreadColour: R 0x20, G 0xA0, B 0x60).
wait_for_line '^thread window painted$'
other=$(timeout "$STEP_TIMEOUT" xdotool search --sync --name '^Display test thread$' | head -1) ||
  fail "the second thread's window did not appear"
# FLTK clears a window it exposes and asks its thread for a repaint (posted WM_PAINT): the picture
# shows once that thread has painted again.
deadline=$((SECONDS + STEP_TIMEOUT))
until import -window "$other" "$artefacts/thread.png" &&
  colour=$(convert "$artefacts/thread.png" -format '%[hex:p{60,60}]' info:) && [ "${colour:0:6}" = "20A060" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the second thread's window shows ${colour:-nothing}, not its picture"
  sleep 0.1
done
find_window '^Display test$' "the dialog window did not appear"
# Dialog units to pixels: 7 x 14 base units (DejaVu Sans 8 pt), x * 7 / 4 and y * 14 / 8.
[ "$WIDTH" -eq 560 ] && [ "$HEIGHT" -eq 350 ] || fail "dialog is ${WIDTH}x${HEIGHT}, not 560x350"


# Without a window manager the pointer must be over the dialog before keys are sent.
at 280 200

# Play: template 156, 170, 50 x 16 -> pixels 273, 298, 88 x 28. The click gives it the focus.
at 317 312
xdotool click 1
wait_for_line '^play focus 1003$'

# Tab goes forward in the template's order (Play, Stop), Shift+Tab back (Play, the slider).
xdotool key Tab
wait_for_line '^focus 1005$'
xdotool key shift+Tab
wait_for_line '^focus 1003$'
xdotool key shift+Tab
wait_for_line '^focus 1002$'

# Type into the combo box's edit field (60, 26 -> 105, 46; one line high). The server hands the
# click and the keys to the program in order, so the keys reach the field the click focused.
at 150 56
xdotool click 1
xdotool key End BackSpace BackSpace BackSpace type 7
wait_for_line '^cursel -1$'

# Photograph the slider (7, 150, 306 x 12 -> 12, 263, 536 x 21) before and after a drag.
shoot "$artefacts/before.png"
# TBS_AUTOTICKS: tick marks in the strip below the slider's channel (rows 280 to 282).
shades=$(convert "$artefacts/before.png" -crop 500x3+30+280 +repage -format '%k' info:)
[ "$shades" -gt 1 ] || fail "the slider shows no tick marks"
# Each move waits for the scroll message it gives before the next.
at 22 273
xdotool mousedown 1
for step in 100 200 300 400; do
  tracks=$(grep -c '^track ' "$log" || true)
  at $((22 + step)) 273
  wait_for_lines '^track ' $((tracks + 1))
done
xdotool mouseup 1
wait_for_line '^endtrack [1-9][0-9]*$'
[ "$(grep -c '^track ' "$log")" -ge 2 ] || fail "a drag gives a scroll message for every move"
shoot "$artefacts/gui_dialog.png"
differ=$(differing_pixels "$artefacts/before.png" "$artefacts/gui_dialog.png" 536x21+12+263)
[ "$differ" -gt 0 ] 2>/dev/null || fail "the slider did not move on screen (difference: $differ)"

# A message box and the file chooser keep the dialog's 50 ms timer running while they are open:
# each is closed once it is on the screen and the program has printed its third tick.
at 411 312  # Stop: 210, 170 -> 368, 298, 88 x 28
xdotool click 1
box=$(timeout "$STEP_TIMEOUT" xdotool search --sync --onlyvisible --name '^Display test box$' | head -1) ||
  fail "the message box did not appear"
wait_for_lines '^modal ticks 3$' 1
eval "$(xdotool getwindowgeometry --shell "$box")"
xdotool mousemove --sync $((X + 20)) $((Y + 10))
xdotool key Return
wait_for_line '^box ticks ([3-9]|[1-9][0-9]+)$'

eval "$(xdotool getwindowgeometry --shell "$window")"
at 503 312  # Open: 263, 170 -> 460, 298, 88 x 28
xdotool click 1
chooser=$(timeout "$STEP_TIMEOUT" xdotool search --sync --onlyvisible --name '^Open$' | head -1) ||
  fail "the file chooser did not appear"
wait_for_lines '^modal ticks 3$' 2
eval "$(xdotool getwindowgeometry --shell "$chooser")"
xdotool mousemove --sync $((X + 20)) $((Y + 10))
xdotool key Escape
wait_for_line '^open ticks ([3-9]|[1-9][0-9]+)$'
wait_for_line '^open cancelled$'

# Pick a file: its whole path pasted into the chooser's name field (typing would be completed).
# xclip serves the clipboard once and ends: once it has, the path is on its way to the chooser,
# ahead of the Return that follows.
picked="$artefacts/picked file.avi"
: >"$picked"
printf '%s' "$picked" | xclip -quiet -loops 1 -selection clipboard >/dev/null 2>&1 &
clip_pid=$!
eval "$(xdotool getwindowgeometry --shell "$window")"
at 503 312
xdotool click 1
chooser=$(timeout "$STEP_TIMEOUT" xdotool search --sync --onlyvisible --name '^Open$' | head -1) ||
  fail "the file chooser did not appear the second time"
eval "$(xdotool getwindowgeometry --shell "$chooser")"
xdotool mousemove --sync $((X + 20)) $((Y + 10))
xdotool key ctrl+a ctrl+v
wait_for_exit "$clip_pid"
clip_pid=""
xdotool key Return
wait_for_line "^open chosen $picked\$"

# Escape ends the dialog, and the program with it.
eval "$(xdotool getwindowgeometry --shell "$window")"
at 280 200
xdotool key Escape
wait_for_line '^end 2$'
wait_for_exit "$pid"
trap - EXIT
rm -f "$artefacts/before.png"
echo "PASS: screenshot in $artefacts/gui_dialog.png"
