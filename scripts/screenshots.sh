#!/usr/bin/env bash
# Photographs the desktop shell under Xvfb (xcompmgr for real translucency, trayer as the
# tray): the settings window of each deliverable, the status menu open, and the hold popup over
# a window with its masks at a few heights; the wheel acceleration curve and the demo's --plot.
#   scripts/screenshots.sh [OUTPUT_FOLDER]     (default: build-qt/screenshots)
set -euo pipefail

cd "$(dirname "$0")/.."
build_dir=${COASTWHEEL_BUILD_DIR:-build-qt}
out=${1:-$build_dir/screenshots}
scene="$build_dir/tests/linux/qt/screenshot_scene"
for tool in Xvfb xcompmgr trayer import dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing; run scripts/dev.sh test once to install it" >&2; exit 1; }
done
[ -x "$scene" ] || { echo "screenshots: $scene is not built; build $build_dir first" >&2; exit 1; }
mkdir -p "$out"

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

# Xvfb picks a free display and tells its number on the fd.
exec 3< <(Xvfb -displayfd 1 -screen 0 1440x900x24 -nolisten tcp 2>/dev/null)
pids+=($!)
read -r -t 10 number <&3 || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
export XDG_CONFIG_HOME; XDG_CONFIG_HOME=$(mktemp -d)
xcompmgr -n >/dev/null 2>&1 & pids+=($!)
xsetroot -solid '#3b4252' 2>/dev/null || true

shoot() {  # NAME SECONDS SCENE-ARGS...
  local name=$1 wait=$2; shift 2
  "$scene" "$@" >/dev/null 2>&1 & local pid=$!
  sleep "$wait"
  import -window root "$out/$name.png"
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  echo "$out/$name.png"
}

for deliverable in coastwheel coastwheel-standard coastwheel-basic; do
  shoot "settings-$deliverable" 2 "$deliverable" settings
done

trayer --edge top --align right --widthtype request --height 28 --tint 0x2e3440 --transparent true --alpha 0 \
  >/dev/null 2>&1 & pids+=($!)
sleep 1
for deliverable in coastwheel coastwheel-basic; do
  shoot "menu-$deliverable" 3 "$deliverable" menu
done

for heights in "0 0" "58 0" "116 0" "0 58" "0 121"; do
  set -- $heights
  shoot "popup-up$1-down$2" 2 coastwheel popup "$1" "$2"
done

# A hold on a touchpad: the controller replays two fingers resting, sliding 4 mm towards the user
# and resting again, and the scene stops at 1000 ms, before they lift.
shoot "popup-touchpad-hold" 3 coastwheel hold-replay tests/replay/fixtures/two-fingers-rest-slide-rest-lift.evemu 1000

# Not a photograph: the wheel acceleration curve for README, drawn from the code that applies it,
# and the bundled demo replayed as --plot draws it.
"$build_dir/tests/linux/qt/acceleration_curve_picture" "$out/wheel-acceleration.png" && echo "$out/wheel-acceleration.png"
"$build_dir/builds/coastwheel" --replay builds/demo/hires-wheel-flick.evemu --plot "$out/replay-plot.png" >/dev/null &&
  echo "$out/replay-plot.png"
