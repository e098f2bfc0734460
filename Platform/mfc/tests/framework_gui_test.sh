#!/usr/bin/env bash
# framework_gui_test.sh PROGRAM ARTEFACT_DIR    (run under scripts/with-xvfb)
#
# A framework program for real: started through AfxWinMain, its dialog appears with its caption;
# a button shows a yes/no message box titled with the program's name, whose "No" answers IDNO;
# Escape ends the dialog with IDCANCEL and the program with status 0. Every wait has a time-out.
set -euo pipefail

program=$1
artefacts=$2
mkdir -p "$artefacts"
log="$artefacts/framework_gui.log"
: >"$log"

# Seconds any single step may take.
readonly STEP_TIMEOUT=10

fail() {
  echo "FAIL: $*" >&2
  echo "--- program output ---" >&2
  cat "$log" >&2
  exit 1
}

wait_for_line() {
  local deadline=$((SECONDS + STEP_TIMEOUT))
  until grep -qE "$1" "$log"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no line matching '$1'"
    sleep 0.05
  done
}

"$program" >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

wait_for_line '^ready$'
window=$(timeout "$STEP_TIMEOUT" xdotool search --sync --name '^Framework test$' | head -1) ||
  fail "the dialog did not appear"
eval "$(xdotool getwindowgeometry --shell "$window")"

# "Ask": 10, 50, 50 x 16 dialog units -> 18, 88, 88 x 28 pixels.
xdotool mousemove --sync $((X + 62)) $((Y + 102)) click 1
# The box bears the program file's name; its buttons Yes, No: "No" at 62, 22, 50 x 14 units.
box=$(timeout "$STEP_TIMEOUT" xdotool search --sync --name "^$(basename "$program")\$" | head -1) ||
  fail "the message box did not appear with the program's name"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$box")"
xdotool mousemove --sync $((X + 152)) $((Y + 50)) click 1
wait_for_line '^answer 7$'

eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --sync $((X + 150)) $((Y + 40))
xdotool key Escape
wait_for_line '^end 2$'
deadline=$((SECONDS + STEP_TIMEOUT))
while kill -0 "$pid" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the program did not end after Escape"
  sleep 0.05
done
wait "$pid" || fail "the program ended with status $?"
trap - EXIT
echo "PASS"
