#!/usr/bin/env bash
# sightline_lost_display_test.sh SIGHTLINE FRAMELYNX_MODULE GLASSMERE_MODULE FLX_REGSVR ARTEFACT_DIR
# (run under scripts/with-xvfb)
#
# The X server goes away under a capturing Sightline: the program ends within 2 seconds with one
# line on standard error and a non-zero status. Every wait has a time-out.
set -euo pipefail

program=$1
framelynx=$2
glassmere=$3
regsvr=$4
artefacts=$5
. "$(dirname "$0")/../../../scripts/gui-test-steps"
gui_test_begin "$artefacts" sightline_lost_display
errors="$artefacts/sightline_lost_display.err"

pid=""
trap gui_test_cleanup EXIT
gui_test_prefix "$regsvr" "$framelynx" "$glassmere"

"$program" >>"$log" 2>"$errors" &
pid=$!
find_window '^Framelynx Sightline$' "the dialog did not appear"
# Start (265, 279, 50 x 12 dialog units: centre 508, 498 pixels); capturing once the view shows
# more than its one background colour.
xdotool mousemove --sync $((X + 508)) $((Y + 498)) click 1
deadline=$((SECONDS + STEP_TIMEOUT))
until colours=$(import -window "$window" -crop 700x460+10+10 +repage -format '%k' info:) && [ "$colours" -gt 4 ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the view shows no picture"
  sleep 0.1
done

kill "$XVFB_PID"
killed=$SECONDS
while kill -0 "$pid" 2>/dev/null; do
  [ $((SECONDS - killed)) -le 2 ] || fail "Sightline still runs 2 s after the X server went away"
  sleep 0.05
done
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -ne 0 ] || fail "Sightline ended with status 0 after losing its display"
[ "$(wc -l <"$errors")" -eq 1 ] && grep -qE '^Sightline: the X display .* went away; ending$' "$errors" ||
  fail "standard error is not the one line on the lost display: $(cat "$errors")"
rm -f "$errors"
echo "PASS"
