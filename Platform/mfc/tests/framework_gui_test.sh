#!/usr/bin/env bash
# framework_gui_test.sh PROGRAM ARTEFACT_DIR    (run under scripts/with-xvfb)
#
# A framework program for real: started through AfxWinMain, its dialog appears with its caption;
# a button shows a yes/no message box titled with the program's name, whose "No" answers IDNO;
# Escape ends the dialog with IDCANCEL and the program with status 0. Every wait has a time-out.
set -euo pipefail

program=$1
artefacts=$2
. "$(dirname "$0")/../../../scripts/gui-test-steps"
gui_test_begin "$artefacts" framework_gui

"$program" >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

wait_for_line '^ready$'
window=$(timeout "$STEP_TIMEOUT" xdotool search --sync --onlyvisible --name '^Framework test$' | head -1) ||
  fail "the dialog did not appear"
eval "$(xdotool getwindowgeometry --shell "$window")"

# "Ask": 10, 50, 50 x 16 dialog units -> 18, 88, 88 x 28 pixels.
xdotool mousemove --sync $((X + 62)) $((Y + 102)) click 1
# The box bears the program file's name; its buttons Yes, No: "No" at 62, 22, 50 x 14 units.
# Mapped (visible), so that it takes the click.
box=$(timeout "$STEP_TIMEOUT" xdotool search --sync --onlyvisible --name "^$(basename "$program")\$" | head -1) ||
  fail "the message box did not appear with the program's name"
eval "$(xdotool getwindowgeometry --shell "$box")"
xdotool mousemove --sync $((X + 152)) $((Y + 50)) click 1
wait_for_line '^answer 7$'

eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --sync $((X + 150)) $((Y + 40))
xdotool key Escape
wait_for_line '^end 2$'
wait_for_exit "$pid"
trap - EXIT
echo "PASS"
