#!/usr/bin/env bash
# Photographs the desktop shell under Xvfb (xcompmgr for real translucency, trayer as the
# tray): the settings window of each deliverable, its Status part, the status menu open, the
# hold popup over a window with its masks at a few heights (and with no compositing manager),
# the Status part without access, the dark colours; then the desktop program itself on
# a private bus: started with no tray (its window and line), a tray that comes later (the
# icon), a tray that takes the icon and never shows it (the window and its line), the basic
# program's menu as a StatusNotifier tray reads it back over D-Bus, and the
# window at QT_SCALE_FACTOR=2 on a 1920 × 1080 screen; the wheel acceleration curve and the
# demo's --plot.
#   scripts/screenshots.sh [OUTPUT_FOLDER]     (default: build-qt/screenshots)
set -euo pipefail

cd "$(dirname "$0")/.."
build_dir=${COASTWHEEL_BUILD_DIR:-build-qt}
out=${1:-$build_dir/screenshots}
scene="$build_dir/tests/linux/qt/screenshot_scene"
host="$build_dir/tests/linux/qt/status_notifier_host"
silent_tray="$build_dir/tests/app/silent_xembed_tray"
programs="$build_dir/builds"
for tool in Xvfb xcompmgr openbox trayer import dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing; run scripts/dev.sh test once to install it" >&2; exit 1; }
done
for built in "$scene" "$host" "$silent_tray" "$programs/coastwheel" "$programs/coastwheel-basic"; do
  [ -x "$built" ] || { echo "screenshots: $built is not built; build $build_dir first" >&2; exit 1; }
done
mkdir -p "$out"

pids=()
scratch=$(mktemp -d)
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Xvfb picks a free display and tells its number on the fd.
exec 3< <(Xvfb -displayfd 1 -screen 0 1440x900x24 -nolisten tcp 2>/dev/null)
pids+=($!)
read -r -t 10 number <&3 || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
export XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
xcompmgr -n >/dev/null 2>&1 & compositor=$!; pids+=($compositor)
# A window manager, so that windows have their title bars. An empty but valid configuration: an
# empty file makes openbox open a syntax-error dialog over whatever is photographed next.
echo '<openbox_config xmlns="http://openbox.org/3.4/rc"/>' >"$scratch/openbox.xml"
openbox --config-file "$scratch/openbox.xml" >/dev/null 2>&1 & pids+=($!)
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
shoot "status-coastwheel" 2 coastwheel status
shoot "status-no-access-coastwheel" 2 coastwheel status-no-access
shoot "applications-coastwheel" 2 coastwheel applications
shoot "applications-unavailable-coastwheel" 2 coastwheel applications-unavailable
# The dark colours a dark desktop gets (GTK_THEME names a dark variant).
GTK_THEME=Adwaita:dark shoot "dark-settings-coastwheel" 2 coastwheel settings

# A private session bus of its own for each run of the real program.
start_bus() {
  dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$scratch/bus" 4>"$scratch/bus-pid"
  pids+=("$(cat "$scratch/bus-pid")")
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$scratch/bus")
  export DBUS_SESSION_BUS_ADDRESS
}

# Started with no tray: after a few seconds the window comes with its line; then a tray comes.
start_bus
"$programs/coastwheel" >/dev/null 2>&1 & program=$!
sleep 5
import -window root "$out/tray-missing-coastwheel.png"; echo "$out/tray-missing-coastwheel.png"
trayer --edge top --align right --widthtype request --height 28 --tint 0x2e3440 --transparent true --alpha 0 \
  >/dev/null 2>&1 & late_tray=$!
sleep 3
import -window root "$out/tray-late-coastwheel.png"; echo "$out/tray-late-coastwheel.png"
kill "$program" "$late_tray" 2>/dev/null || true; wait "$program" "$late_tray" 2>/dev/null || true

# A tray that takes the icon and never shows it: after the tray's time the window comes, saying so.
start_bus
"$silent_tray" >/dev/null 2>&1 & silent=$!
sleep 1
"$programs/coastwheel" >/dev/null 2>&1 & program=$!
sleep 5
import -window root "$out/tray-unshown-coastwheel.png"; echo "$out/tray-unshown-coastwheel.png"
kill "$program" "$silent" 2>/dev/null || true; wait "$program" "$silent" 2>/dev/null || true

# The basic program's menu as a StatusNotifier tray gets it: read back over D-Bus and drawn.
start_bus
"$programs/coastwheel-basic" >/dev/null 2>&1 & program=$!
sleep 1
"$host" --menu "$out/menu-coastwheel-basic-statusnotifier.png" >"$scratch/host.out" 2>&1 & sni=$!
for _ in $(seq 50); do grep -q '^menu ' "$scratch/host.out" && break; sleep 0.2; done
grep -q '^menu ' "$scratch/host.out" || { echo "screenshots: the StatusNotifier menu was not read back" >&2; cat "$scratch/host.out" >&2; exit 1; }
echo "$out/menu-coastwheel-basic-statusnotifier.png"
kill "$program" "$sni" 2>/dev/null || true; wait "$program" "$sni" 2>/dev/null || true

trayer --edge top --align right --widthtype request --height 28 --tint 0x2e3440 --transparent true --alpha 0 \
  >/dev/null 2>&1 & pids+=($!)
sleep 1
for deliverable in coastwheel coastwheel-basic; do
  shoot "menu-$deliverable" 3 "$deliverable" menu
done
GTK_THEME=Adwaita:dark shoot "dark-menu-coastwheel" 3 coastwheel menu
GTK_THEME=Adwaita:dark shoot "dark-popup-coastwheel" 2 coastwheel popup 58 0

for heights in "0 0" "58 0" "116 0" "0 58" "0 121"; do
  set -- $heights
  shoot "popup-up$1-down$2" 2 coastwheel popup "$1" "$2"
done

# The same popup with no compositing manager (openbox alone): drawn opaque in its rounded shape.
kill "$compositor" 2>/dev/null || true; wait "$compositor" 2>/dev/null || true
sleep 1
shoot "popup-up58-down0-no-compositor" 2 coastwheel popup 58 0
xcompmgr -n >/dev/null 2>&1 & pids+=($!)
sleep 1

# A hold on a touchpad: the controller replays two fingers resting, sliding 4 mm towards the user
# and resting again, and the scene stops at 1000 ms, before they lift.
shoot "popup-touchpad-hold" 3 coastwheel hold-replay tests/replay/fixtures/two-fingers-rest-slide-rest-lift.evemu 1000

# The window and the popup at twice the scale on a 1280 × 800 screen: both fit.
exec 6< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null)
pids+=($!)
read -r -t 10 small <&6 || { echo "screenshots: the small Xvfb did not start" >&2; exit 1; }
DISPLAY=":$small" openbox --config-file "$scratch/openbox.xml" >/dev/null 2>&1 & pids+=($!)
for small_scene in settings "popup 58 0"; do
  DISPLAY=":$small" QT_SCALE_FACTOR=2 "$scene" coastwheel $small_scene >/dev/null 2>&1 & small_pid=$!
  sleep 3
  name=settings-coastwheel-scale2-1280x800; [ "$small_scene" = settings ] || name=popup-scale2-1280x800
  import -display ":$small" -window root "$out/$name.png"; echo "$out/$name.png"
  kill "$small_pid" 2>/dev/null || true; wait "$small_pid" 2>/dev/null || true
done

# The window at twice the scale on a 1920 × 1080 screen: it fits and scrolls what does not.
exec 5< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
pids+=($!)
read -r -t 10 large <&5 || { echo "screenshots: the second Xvfb did not start" >&2; exit 1; }
DISPLAY=":$large" openbox --config-file "$scratch/openbox.xml" >/dev/null 2>&1 & pids+=($!)
start_bus
DISPLAY=":$large" QT_SCALE_FACTOR=2 "$programs/coastwheel" >/dev/null 2>&1 & program=$!
sleep 5
import -display ":$large" -window root "$out/settings-coastwheel-scale2.png"; echo "$out/settings-coastwheel-scale2.png"
kill "$program" 2>/dev/null || true; wait "$program" 2>/dev/null || true

# Not a photograph: the wheel acceleration curve for README, drawn from the code that applies it,
# and the bundled demo replayed as --plot draws it.
"$build_dir/tests/linux/qt/acceleration_curve_picture" "$out/wheel-acceleration.png" && echo "$out/wheel-acceleration.png"
"$build_dir/builds/coastwheel" --replay builds/demo/hires-wheel-flick.evemu --plot "$out/replay-plot.png" >/dev/null &&
  echo "$out/replay-plot.png"
