#!/usr/bin/env bash
# reelhouse_gui_test.sh REELHOUSE FLX_REGSVR CORVALE FFMPEG MAKE_CLIP ARTEFACT_DIR
#   (run under scripts/with-xvfb; MAKE_CLIP is corvale_make_clip, which makes the player's test clips)
#
# Reelhouse with the real Corvale control, driven with xdotool and photographed: a file chosen in
# the open-file dialog fills the edit field and enables the slider; Play moves the picture and the
# slider; a slider drag seeks; Stop puts the slider back at 0; each zoom entry tried here changes
# the picture's size on screen; each rate entry changes the pace of playing, read from the frame
# numbers on screen against the wall clock. Every wait has a time-out.
set -euo pipefail

program=$1 regsvr=$2 corvale=$3 ffmpeg=$4 make_clip=$5 artefacts=$6
here=$(dirname "$0")
. "$here/../../../scripts/gui-test-steps"
. "$here/reelhouse-steps"
gui_test_begin "$artefacts" reelhouse_gui

pid=""
trap gui_test_cleanup EXIT
gui_test_prefix "$regsvr" "$corvale"
clip="$artefacts/test clip.mp4"
[ -s "$clip" ] || "$ffmpeg" -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=8 -g 25 \
  -c:v libx264 -preset ultrafast "$clip" || fail "ffmpeg could not make the clip"
# With its frame number burnt in: 16 s at 25 frames a second, so that rate 2 stays short of its end.
counter_clip=$("$make_clip" counter_long.mp4) || fail "no clip with frame numbers"
readonly counter_frames=400

"$program" >"$log" 2>&1 &
pid=$!
reelhouse_find
shot edit_before edit
shot slider_before slider

reelhouse_open "$clip"
shot edit_after edit
shot slider_open slider
[ "$(differ edit_before edit_after)" -gt 50 ] || fail "the edit field did not show the path"
[ "$(differ slider_before slider_open)" -gt 50 ] || fail "the slider was not enabled"

# The first frame at its natural size (shrink to fit: 320 x 240 fits).
shot zoom_shrink player
size=$(convert "$artefacts/zoom_shrink.png" -fuzz 8% -trim -format '%wx%h' info:)
[ "$size" = 320x240 ] || fail "shrink to fit shows $size, not 320x240"

at play
xdotool click 1
sleep 1.5
shot playing_1 player
sleep 1
shot playing_2 player
shot slider_playing slider
[ "$(differ playing_1 playing_2)" -gt 500 ] || fail "the picture did not move while playing"
[ "$(differ slider_open slider_playing)" -gt 20 ] || fail "the slider did not follow"

at pause
xdotool click 1
sleep 0.5
shot paused player
# A drag from the thumb's place towards the middle, with pauses between the mouse steps.
at slider_left
eval "$(xdotool getmouselocation --shell)"
thumb_x=$(( X + 536 * 25 / 100 ))
xdotool mousemove --sync "$thumb_x" "$Y" mousedown 1
sleep 0.3
xdotool mousemove --sync $((thumb_x + 150)) "$Y"
sleep 0.3
xdotool mouseup 1
sleep 1
shot dragged player
[ "$(differ paused dragged)" -gt 500 ] || fail "the slider drag did not seek"

at stop
xdotool click 1
sleep 0.5
shot slider_stopped slider
[ "$(differ slider_open slider_stopped)" -lt 20 ] || fail "Stop did not put the slider at 0"

# Zoom: " 2" (two entries down from " 0 Shrink To Fit") fills the window with the doubled picture
# cut at its edges; "-1 Zoom To Fit" fills it keeping the aspect ratio.
reelhouse_pick scale 2
shot zoom_2 player
size=$(convert "$artefacts/zoom_2.png" -fuzz 8% -trim -format '%wx%h' info:)
[ "$size" = 556x420 ] || fail "zoom 2 shows $size, not the whole window"
reelhouse_pick scale -3
shot zoom_fit player
size=$(convert "$artefacts/zoom_fit.png" -fuzz 8% -trim -format '%wx%h' info:)
[ "${size%x*}" = 556 ] && [ "${size#*x}" -ge 410 ] && [ "${size#*x}" -le 420 ] ||
  fail "zoom to fit shows $size, not the window's width with the aspect kept"

# Rate: the clip with frame numbers, at its natural size (" 1": the player keeps zoom to fit while
# the list goes back to " 0 Shrink To Fit"), played from its start at each rate picked through the
# list. The frames that go by between two screenshots over the wall-clock time between them give
# the pace, in thousandths of the file's own (25 frames a second). The rates are compared with each
# other, within a quarter of the ratio asked for, wide for a busy machine: a rate entry that does
# nothing gives 1 where 2 or 0.5 is due.
reelhouse_open "$counter_clip"
reelhouse_pick scale 1
declare -A pace
for entry in "-1 0.5" "1 1" "1 2"; do
  read -r steps rate <<<"$entry"
  at stop
  xdotool click 1
  reelhouse_pick rate "$steps"
  at play
  xdotool click 1
  wait_for_frame_after 0
  first=$frame first_us=$frame_us
  sleep 2  # a span to measure, timed around the screenshots
  frame_shot
  [ "$frame" -lt $((counter_frames - 1)) ] || fail "rate $rate reached the clip's end"
  pace[$rate]=$(((frame - first) * 1000 * 1000000 / (25 * (frame_us - first_us))))
  echo "rate $rate: frames $first to $frame in $(((frame_us - first_us) / 1000)) ms, pace ${pace[$rate]}/1000"
done
[ "${pace[1]}" -gt 0 ] || fail "rate 1 did not play"
half=$((pace[0.5] * 1000 / pace[1])) double=$((pace[2] * 1000 / pace[1]))
echo "against rate 1: rate 0.5 plays at $half/1000, rate 2 at $double/1000"
[ "$half" -ge 375 ] && [ "$half" -le 625 ] || fail "rate 0.5 played at $half/1000 of rate 1's pace, not half"
[ "$double" -ge 1500 ] && [ "$double" -le 2500 ] ||
  fail "rate 2 played at $double/1000 of rate 1's pace, not twice"

at player
xdotool key Escape
wait_for_exit "$pid"
rm -f "$artefacts/whole.png"
echo "PASS: screenshots in $artefacts"
