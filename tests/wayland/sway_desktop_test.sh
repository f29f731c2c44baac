#!/usr/bin/env bash
# The desktop program on sway, headless, with swaybar's tray and XWayland: the settings window
# floats at its own size (sway's tree says so), a click on the icon in swaybar (Activate(x, y))
# opens the menu at the click, and the hold popup is drawn above a floating window that covers
# its place. Pictures of each go to SCREENSHOT_DIR when given.
#   sway_desktop_test.sh BUILD_DIR [SCREENSHOT_DIR]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session_checks.sh"
source "$here/sway_setup.sh"
build=$(cd "$1" && pwd)
pictures=${2:-}
# 1 where the build makes the popup a layer surface (CTest says; by hand, set it).
layer_shell_built=${COASTWHEEL_LAYER_SHELL_BUILT:-0}
background='#3070b0'
bar_colour='#202020'

command -v sway >/dev/null || skip "sway is not installed (Debian package sway)"
command -v swaybar >/dev/null || skip "swaybar is not installed (Debian package sway)"
command -v grim >/dev/null || skip "grim is not installed (Debian package grim)"
command -v Xwayland >/dev/null || skip "Xwayland is not installed (Debian package xwayland)"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (Debian package dbus)"
command -v convert >/dev/null || skip "convert is not installed (Debian package imagemagick)"
command -v python3 >/dev/null || skip "python3 is not installed"
[ "$(id -u)" -eq 0 ] || skip "making the unprivileged user that runs sway needs root"
note "$(sway --version)"

sway_setup coastwheel-sway-desktop
copy_programs tools/defaults/coastwheel-defaults tests/wayland/titled_window tests/wayland/sway_pointer \
  tests/linux/qt/screenshot_scene
copy_desktop_program
# swaybar is the tray: its own StatusNotifierWatcher and host on the session's bus.
cat >"$folder/sway.conf" <<CONFIG
xwayland enable
output HEADLESS-1 resolution 1280x800 position 0,0 background $background solid_color
bar {
  position top
  tray_output *
  tray_padding 4
  colors {
    background $bar_colour
  }
}
CONFIG
chmod 644 "$folder/sway.conf"

start_sway XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway setsid dbus-run-session --
# Everything the test starts in the session is started by sway, with sway's environment (its
# bus, WAYLAND_DISPLAY and DISPLAY); LOG gets its output.
in_session() {
  local log=$1
  shift
  swaymsg "exec $* >$log 2>&1" >/dev/null
}
in_session "$runtime/environment" 'env'
wait_until 10 grep -q '^DISPLAY=' "$runtime/environment" || fail "sway gave no XWayland display"
display=$(sed -n 's/^DISPLAY=//p' "$runtime/environment")
bus=$(sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p' "$runtime/environment")
photograph() {
  as_user WAYLAND_DISPLAY=wayland-1 grim "$@" && return 0
  sleep 0.5
  as_user WAYLAND_DISPLAY=wayland-1 grim "$@"
}
keep() {
  [ -n "$pictures" ] || return 0
  mkdir -p "$pictures" && cp "$1" "$pictures/$2" && note "picture: $pictures/$2"
}
# tree_query PYTHON: the expression, with `tree` sway's tree as JSON, printed.
tree_query() {
  swaymsg -t get_tree | python3 -c "import json, sys
tree = json.load(sys.stdin)
def nodes(node):
    yield node
    for child in node.get('nodes', []) + node.get('floating_nodes', []):
        yield from nodes(child)
$1"
}

# --- The settings window floats at its own size --------------------------------------------
# With the icon hidden by the stored setting, a second start brings the window (on the tray's
# desktop as elsewhere); sway floats it as a dialog, centred, rather than tiling it.
hidden_config=$runtime/hidden-config
as_user XDG_CONFIG_HOME="$hidden_config" DBUS_SESSION_BUS_ADDRESS="$bus" "$folder/coastwheel-defaults" \
  write org.coastwheel.Coastwheel hidemenubaricon true || fail "the icon could not be hidden"
in_session "$runtime/hidden.log" "env XDG_CONFIG_HOME=$hidden_config $folder/bin/coastwheel"
running() { pgrep -u "$user" -f "$folder/bin/coastwheel" >/dev/null; }
wait_until 15 running || fail "the desktop program did not start: $(cat "$runtime/hidden.log")"
sleep 2
in_session "$runtime/again.log" "env XDG_CONFIG_HOME=$hidden_config $folder/bin/coastwheel"
settings_window() {
  tree_query "
for node in nodes(tree):
    if (node.get('name') or '').startswith('Settings'):
        print(node['type'], node['rect']['width'], node['rect']['height'], node['rect']['x'], node['rect']['y'])
        break"
}
settings_window_shown() { [ -n "$(settings_window)" ]; }
wait_until 15 settings_window_shown || fail "no settings window: $(cat "$runtime/hidden.log" "$runtime/again.log")"
read -r kind width height x y <<<"$(settings_window)"
note "settings window: $kind ${width}x${height}+$x+$y"
[ "$kind" = floating_con ] || fail "the settings window is tiled ($kind), not floating"
[ "${width:-1280}" -lt 1000 ] || fail "the settings window is ${width} wide: stretched over the output"
sleep 0.5
photograph "$runtime/floating.png" && keep "$runtime/floating.png" settings-floating-sway.png
pkill -u "$user" -f "$folder/bin/coastwheel"
wait_until 10 sh -c "! pgrep -u $user -f $folder/bin/coastwheel" || fail "the desktop program did not end"

# --- The menu opens where the icon was clicked -----------------------------------------------
in_session "$runtime/tray.log" "env XDG_CONFIG_HOME=$runtime/config $folder/bin/coastwheel"
tray_started=$SECONDS
# The icon in swaybar: what stands out of the bar's colour in the bar's right half.
icon_box() {
  photograph "$runtime/bar.png" || return 1
  convert "$runtime/bar.png" -crop 640x20+640+0 +repage -fuzz 8% -format '%@' info: 2>/dev/null
}
icon_shown() {
  [[ $(icon_box) =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -gt 4 ] && [ "${BASH_REMATCH[1]}" -lt 64 ]
}
wait_until 20 icon_shown || fail "no icon in swaybar: $(icon_box); $(cat "$runtime/tray.log")"
icon=$(icon_box)
keep "$runtime/bar.png" tray-sway.png
[[ $icon =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]
click_x=$((640 + ${BASH_REMATCH[3]} + ${BASH_REMATCH[1]} / 2))
click_y=$((${BASH_REMATCH[4]} + ${BASH_REMATCH[2]} / 2))
note "icon in swaybar at $icon (bar's right half); clicked at $click_x,$click_y"
# The menu: a window through XWayland, or a surface of its own on Wayland; either way what is
# new in the picture below the bar.
menu_box() {
  photograph "$runtime/menu.png" || return 1
  convert "$runtime/menu.png" -crop 1280x730+0+30 +repage -fuzz 3% -format '%@' info: 2>/dev/null
}
menu_shown() { [[ $(menu_box) =~ ^([0-9]+)x([0-9]+)\+ ]] && [ "${BASH_REMATCH[1]}" -gt 40 ] && [ "${BASH_REMATCH[1]}" -lt 1280 ]; }
# A click there with a virtual pointer, which stays for the pictures. swaybar may not answer the
# first clicks after an item came (it is still reading the item): clicked again until it does.
for attempt in 1 2 3 4 5 6 7 8; do
  setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups env -i XDG_RUNTIME_DIR="$runtime" \
    WAYLAND_DISPLAY=wayland-1 "$folder/sway_pointer" "$click_x" "$click_y" 1280 800 12 >>"$runtime/pointer.log" 2>&1 &
  pointer=$!
  pids+=("$pointer")
  wait_until 4 menu_shown && break
  kill "$pointer" 2>/dev/null
  wait "$pointer" 2>/dev/null
done
note "clicked $attempt time(s)"
menu_shown || fail "no menu after the click: $(menu_box); $(cat "$runtime/tray.log" "$runtime/pointer.log")"
# The pointer out of the picture's way (the bottom left corner, below what is looked at); the
# menu stays open.
setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups env -i XDG_RUNTIME_DIR="$runtime" \
  WAYLAND_DISPLAY=wayland-1 "$folder/sway_pointer" 1 790 1280 800 10 move >>"$runtime/pointer.log" 2>&1 &
pids+=($!)
sleep 1
sleep 0.5
box=$(menu_box)
keep "$runtime/menu.png" menu-at-click-sway.png
note "menu below the bar at $box"
if [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
  w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} mx=${BASH_REMATCH[3]} my=$((BASH_REMATCH[4] + 30))
  # Its top at the click (the picture is looked at from below the bar), and the click above its
  # width: at the right edge it opens leftwards.
  [ "$my" -le 31 ] || fail "the menu's top is at $my, not at the click ($click_y)"
  [ "$mx" -le "$click_x" ] && [ $((mx + w)) -ge $((click_x - 24)) ] ||
    fail "the menu ($box) is not under the click at $click_x"
  centred=$(((1280 - w) / 2 - mx))
  [ "${centred#-}" -gt 8 ] || fail "the menu is in the middle of the output"
else
  fail "the menu's place cannot be read: $box"
fi
# swaybar shows the icon: when the time a tray has to show it is over, no window comes.
sleep $((tray_started + 5 - SECONDS > 0 ? tray_started + 5 - SECONDS : 0))
[ -z "$(settings_window)" ] || fail "the settings window came although swaybar shows the icon"
pkill -u "$user" -f "$folder/bin/coastwheel"

# --- The hold popup above a floating window ----------------------------------------------------
# A floating window over the popup's place (centred, its bottom 130 above the output's bottom),
# then the popup: drawn over the window, the popup's place in the picture is not the window's
# plain colour.
in_session "$runtime/window.log" "env QT_QPA_PLATFORM=wayland $folder/titled_window 'Coastwheel floating' 700 500"
placed() {
  swaymsg '[title="Coastwheel floating"] floating enable, resize set 700 500, move position 290 250' >/dev/null &&
    [ "$(tree_query "print([n['type'] for n in nodes(tree) if n.get('name') == 'Coastwheel floating'])")" = "['floating_con']" ]
}
wait_until 10 placed || fail "the floating window was not placed"
sleep 0.5
photograph "$runtime/window.png" || fail "no picture of the floating window"
window_colour=$(convert "$runtime/window.png" -format '%[pixel:p{320,700}]' info:)
# As the desktop program makes it: a layer surface where the build can, else through XWayland.
scene_platform=xcb
[ "$layer_shell_built" = 1 ] && scene_platform=wayland
in_session "$runtime/scene.log" "env QT_QPA_PLATFORM=$scene_platform $folder/screenshot_scene coastwheel popup 58 0"
# The popup's place: where the picture changed inside the floating window (the scene also puts
# a tiled window of its own behind it).
read -r fw fh fx fy <<<"$(tree_query "
for node in nodes(tree):
    if node.get('name') == 'Coastwheel floating':
        r = node['rect']
        print(r['width'], r['height'], r['x'], r['y'])")"
note "floating window at ${fw}x${fh}+$fx+$fy"
popup_box() {
  photograph "$runtime/popup.png" || return 1
  local inside
  inside=$(convert "$runtime/window.png" "$runtime/popup.png" -compose difference -composite \
    -crop "$((fw - 8))x$((fh - 8))+$((fx + 4))+$((fy + 4))" +repage -fuzz 3% -format '%@' info: 2>/dev/null)
  [[ $inside =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  echo "${BASH_REMATCH[1]}x${BASH_REMATCH[2]}+$((fx + 4 + BASH_REMATCH[3]))+$((fy + 4 + BASH_REMATCH[4]))"
}
popup_shown() { placed_as_popup "$(popup_box)" 1280 800; }
wait_until 15 popup_shown || fail "no popup over the floating window, centred 130 above the bottom: $(popup_box); $(cat "$runtime/scene.log")"
sleep 0.5
box=$(popup_box)
keep "$runtime/popup.png" popup-above-floating-sway.png
if [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
  # Of the popup's place, how much still shows the window's colour untouched.
  same=$(convert "$runtime/popup.png" -crop "$box" +repage -fuzz 2% -fill black -opaque "$window_colour" \
    -fill white +opaque black -format '%[fx:1-mean]' info:)
  note "popup at $box over the floating window ($window_colour); $same of its place shows the window"
  python3 -c "import sys; sys.exit(0 if float('$same') < 0.2 else 1)" ||
    fail "the popup is drawn under the floating window ($same of its place shows the window)"
fi
finish
