#!/usr/bin/env bash
# sway, headless, with XWayland: two native Wayland windows side by side, what --window-at says
# for points in each and on the background, --filter's same-window check with the focus (which
# stands for the pointer on sway) on A, A, B and B, the desktop program on XWayland, and the hold
# popup placed through XWayland, with a screenshot of it.
#   sway_session_test.sh BUILD_DIR [SCREENSHOT.png]
# sway refuses to run as root, so it runs as an unprivileged user that the test makes; the
# programs it starts are copied where that user can run them.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session_checks.sh"
build=$(cd "$1" && pwd)
screenshot=${2:-}

command -v sway >/dev/null || skip "sway is not installed (Debian package sway)"
command -v grim >/dev/null || skip "grim is not installed (Debian package grim)"
command -v Xwayland >/dev/null || skip "Xwayland is not installed (Debian package xwayland)"
[ "$(id -u)" -eq 0 ] || skip "making the unprivileged user that runs sway needs root"

user=coastwheel-sway-test
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user" ||
  skip "cannot make the user $user"

folder=$(mktemp -d)
pids=()
cleanup() {
  # A process that leads a group of its own (setsid) is ended with everything it started.
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  # What sway's XWayland leaves behind when sway is ended.
  find /tmp/.X11-unix -maxdepth 1 -user "$user" -name 'X*' -delete 2>/dev/null
  find /tmp -maxdepth 1 -user "$user" -name '.X*-lock' -delete 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT
chmod 755 "$folder"
runtime=$folder/runtime
mkdir -m 700 "$runtime" && chown "$user" "$runtime"
for program in builds/coastwheel tests/wayland/titled_window tests/wayland/wheel_stream tests/linux/qt/screenshot_scene; do
  install -m 755 "$build/$program" "$folder/"
done
# The desktop program finds its Qt module at ../lib/coastwheel from its own folder.
install -D -m 755 "$build/builds/coastwheel" "$folder/bin/coastwheel"
install -D -m 644 "$build/lib/coastwheel/coastwheel-qt.so" "$folder/lib/coastwheel/coastwheel-qt.so"
cat >"$folder/sway.conf" <<CONFIG
xwayland enable
output HEADLESS-1 resolution 1280x800 position 0,0
CONFIG
chmod 644 "$folder/sway.conf"

as_user() {
  setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$folder" XDG_RUNTIME_DIR="$runtime" "$@"
}
# spawn LOG COMMAND...: COMMAND as the user in the background, its own pid kept for the end.
spawn() {
  local log=$1
  shift
  setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$folder" XDG_RUNTIME_DIR="$runtime" "$@" >"$log" 2>&1 &
  pids+=($!)
}
spawn "$folder/sway.log" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$folder/sway.conf"
socket_of_sway() { ls "$runtime"/sway-ipc.*.sock; }
wait_until 10 socket_of_sway || { cat "$folder/sway.log"; fail "sway did not start"; finish; }
sock=$(socket_of_sway)
session=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$sock")
swaymsg() { as_user "${session[@]}" swaymsg "$@"; }

for name in A B; do
  spawn "$folder/window-$name.log" "${session[@]}" QT_QPA_PLATFORM=wayland "$folder/titled_window" "Coastwheel test $name" 400 300
done
placed() {
  swaymsg '[title="Coastwheel test A"] floating enable, resize set 400 300, move position 100 150' &&
    swaymsg '[title="Coastwheel test B"] floating enable, resize set 400 300, move position 700 150' &&
    swaymsg -t get_tree | grep -q '"name": "Coastwheel test B"' &&
    as_user "${session[@]}" "$folder/coastwheel" --window-at 900,300 | grep -q 'Coastwheel test B' &&
    as_user "${session[@]}" "$folder/coastwheel" --window-at 300,300 | grep -q 'Coastwheel test A' &&
    as_user "${session[@]}" "$folder/coastwheel" --window-at 650,300 | grep -q '^no window'
}
wait_until 10 placed || fail "the two windows were not placed side by side"

check_window_at "sway IPC" 300,300 900,300 640,700 as_user "${session[@]}" "$folder/coastwheel"

# The lookup believes only a compositor of the same user (or root's): root reaches this sway's
# socket, but the sway there is another user's.
foreign=$(env -i "${session[@]}" "$folder/coastwheel" --window-at 300,300)
note "as root: $foreign"
[[ $foreign == "no answer at 300,300 (sway IPC): same-window check unavailable on this desktop: "*"belongs to another user"* ]] ||
  fail "another user's sway was believed: $foreign"

# --filter on sway: the IPC tells no pointer, so the focused window's centre stands for it; one
# flick per place, each let run out before the next. The first burst is compared with the
# window at 0,0 (none here), so over A, A, B, B the check answers none, momentum, none (B is
# not the window of the last burst), momentum.
focus_on() { swaymsg "[title=\"Coastwheel test $1\"] focus" >/dev/null; }
mkfifo "$runtime/flicks"
chown "$user" "$runtime/flicks"
start_filter() {
  spawn "$folder/filter.log" "${session[@]}" sh -c "exec '$folder/coastwheel' --filter \
    --set onlyAddInertiaInSameWindow=$1 --set useinertialscrolling=true <'$runtime/flicks' >'$runtime/filtered'"
  filter_pid=${pids[-1]}
}
check_same_window_flicks start_filter "$folder/wheel_stream" "$runtime/flicks" "$runtime/filtered" \
  focus_on "A A" "A A" "B B" "B B"

swaymsg "exec sh -c 'echo \$DISPLAY > $runtime/display'" >/dev/null
wait_until 5 test -s "$runtime/display" || fail "sway gave no XWayland display"
display=$(cat "$runtime/display")

doctor=$(as_user "${session[@]}" DISPLAY="$display" "$folder/coastwheel" --doctor 2>&1)
grep -E '^(ok|FAIL) +(window lookup|hold popup):' <<<"$doctor" | sed 's/^/-- doctor: /'
grep -q '^ok    window lookup: sway' <<<"$doctor" || fail "--doctor on sway: $doctor"
grep -q '^ok    hold popup: the hold popup is placed through XWayland' <<<"$doctor" ||
  fail "--doctor's popup line on sway: $doctor"
# Without XWayland the compositor places the popup, and --doctor says how to have XWayland.
bare=$(as_user "${session[@]}" "$folder/coastwheel" --doctor 2>&1)
grep -E -A1 '^FAIL +hold popup:' <<<"$bare" | sed 's/^/-- doctor: /'
grep -q '^      fix: turn on XWayland in the compositor' <<<"$bare" || fail "--doctor without XWayland: $bare"

# The desktop program itself runs Qt on XWayland under Wayland, where the popup can be placed
# (Qt's X11 platform owns a selection window on the display it connects to).
spawn "$folder/desktop.log" "${session[@]}" DISPLAY="$display" XDG_CONFIG_HOME="$runtime/config" \
  setsid dbus-run-session -- "$folder/bin/coastwheel"
desktop_on_xwayland() { as_user DISPLAY="$display" xwininfo -root -tree | grep -q '"Qt Selection Owner for coastwheel"'; }
wait_until 15 desktop_on_xwayland ||
  fail "the desktop program did not run on XWayland: $(cat "$folder/desktop.log")"

# The hold popup, through sway's XWayland.
spawn "$folder/scene.log" "${session[@]}" DISPLAY="$display" QT_QPA_PLATFORM=xcb "$folder/screenshot_scene" coastwheel popup 58 0
tree() { as_user DISPLAY="$display" xwininfo -root -tree; }
check_popup_and_photograph tree "$screenshot" as_user "${session[@]}" grim "$runtime/shot.png"
finish
