#!/usr/bin/env bash
# bench/sightline_measure.sh [BUILD_DIR] [SECONDS]
#
# Sightline's dialog showing the 24-bit and the MJPEG virtual camera at 640 x 480 and 25 frames per
# second, on DISPLAY or under an X server of its own (scripts/with-xvfb), each for SECONDS
# (default 10) after a second of settling. Per camera one line: store-to-screen p50 and p99 (the
# frame's Time to DisplayFrame returning with the picture sent to the X server), frames shown and
# stored per second and the frames missed, and CPU time per second of video: the dialog's thread
# (with its parts reading frames, which decodes and converts them, and drawing them) and the whole
# process, whose capture thread also draws (and for MJPEG compresses) the camera's test picture.
# Goals: p99 within one frame period (40 ms); every frame shown; the dialog's thread outside
# reading under 10 % of one core.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
seconds=${2:-10}
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "sightline_measure: SECONDS must be a whole number, not '$seconds'" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
measure="$build/bench/sightline_measure"
[ -x "$measure" ] || { echo "sightline_measure: build $measure first (cmake --build $build --target sightline_measure)" >&2; exit 1; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/sightline-measure.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
export FLX_PREFIX="$prefix"
for module in Source/Framelynx/Framelynx.so Controls/Glassmere/Glassmere.so; do
  "$build/Tools/Register/flx-regsvr" "$build/$module" >/dev/null
done

run() {
  for camera in rgb24 mjpeg; do
    FLX_CAPTURE_DRIVERS=$camera "$measure" "$camera 640x480@25" "$seconds"
  done
}
if [ -n "${DISPLAY-}" ]; then
  run
else
  export -f run
  export measure seconds
  "$root/scripts/with-xvfb" bash -c run
fi
