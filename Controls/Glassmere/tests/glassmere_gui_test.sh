#!/usr/bin/env bash
# glassmere_gui_test.sh PROGRAM GLASSMERE REGSVR ARTEFACT_DIR    (run under scripts/with-xvfb)
#
# The Glassmere control on a real screen: with Glassmere.so registered in a fresh platform prefix,
# the test program shows a 160 x 60 frame (bottom quarter red, the rest blue, the left 20 columns
# green) in a 320 x 240 window, once per scale mode; the window is photographed and the picture
# must stand upright in the mode's rectangle, with black around it. Every wait has a time-out.
# Keeps the screenshot of the fitted picture in ARTEFACT_DIR.
set -euo pipefail

program=$1
glassmere=$2
regsvr=$3
artefacts=$4
. "$(dirname "$0")/../../../scripts/gui-test-steps"
gui_test_begin "$artefacts" glassmere_gui

pid=""
trap gui_test_cleanup EXIT
gui_test_prefix "$regsvr" "$glassmere"

# colour_at SHOT X Y: the pixel's colour as a name (red, blue, lime, black: each channel within 8 of
# full or none, for the scaler's filtering) or its values.
colour_at() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info: |
    awk '{ n = ""; for (i = 1; i <= 3; i++) { if ($i >= 247) n = n "1"; else if ($i <= 8) n = n "0"; else n = n "?" }
           names["100"] = "red"; names["001"] = "blue"; names["010"] = "lime"; names["000"] = "black"
           print (n in names) ? names[n] : $0 }'
}

# check MODE "X Y COLOUR" ...: shows the frame in MODE and waits until every point has its colour.
check() {
  local mode=$1
  shift
  : >"$log"
  "$program" "$mode" >"$log" 2>&1 &
  pid=$!
  window=$(timeout "$STEP_TIMEOUT" xdotool search --sync --name '^Glassmere GUI test$' | head -1) ||
    fail "the window did not appear"
  wait_for_line '^shown$'
  local shot="$artefacts/mode$mode.png" deadline=$((SECONDS + STEP_TIMEOUT)) point wrong px py want seen
  while :; do
    wrong=""
    import -window "$window" "$shot"
    for point in "$@"; do
      read -r px py want <<<"$point"
      seen=$(colour_at "$shot" "$px" "$py")
      [ "$seen" = "$want" ] || wrong="$wrong ($px,$py) is $seen, not $want;"
    done
    [ -n "$wrong" ] || break
    [ "$SECONDS" -lt "$deadline" ] || fail "scale mode $mode:$wrong"
    sleep 0.1
  done
  xdotool mousemove --sync 100 100 key Escape
  wait_for_exit "$pid"
  pid=""
}

# Fit: 320 x 120 at (0, 60), black above and below; red at the bottom, green at the left.
check 0 "160 30 black" "160 70 blue" "160 170 red" "10 120 lime" "160 200 black"
# Stretch: the whole window.
check 1 "160 10 blue" "160 230 red" "10 120 lime" "315 120 blue"
# Natural size: 160 x 60 at (80, 90).
check 2 "160 80 black" "160 95 blue" "160 145 red" "85 120 lime" "60 120 black" "250 120 black"
mv "$artefacts/mode0.png" "$artefacts/glassmere.png"
rm -rf "$artefacts/mode1.png" "$artefacts/mode2.png"
echo "PASS: screenshot in $artefacts/glassmere.png"
