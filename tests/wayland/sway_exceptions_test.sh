#!/usr/bin/env bash
# sway, headless: two native Wayland windows of different applications (app_id
# org.coastwheel.TestA and …TestB) side by side; --window-at tells each one's application, and
# --filter leaves the one whose application is listed in excludedapplications alone: the same
# flick coasts over the other and not over it. The IPC tells no pointer, so the focused window's
# centre stands for it, and the focus is moved instead.
#   sway_exceptions_test.sh BUILD_DIR
# sway refuses to run as root, so it runs as an unprivileged user that the test makes; the
# programs it starts are copied where that user can run them.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session_checks.sh"
build=$(cd "$1" && pwd)

command -v sway >/dev/null || skip "sway is not installed (Debian package sway)"
[ "$(id -u)" -eq 0 ] || skip "making the unprivileged user that runs sway needs root"
user=coastwheel-sway-test
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user" ||
  skip "cannot make the user $user"

folder=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT
chmod 755 "$folder"
runtime=$folder/runtime
mkdir -m 700 "$runtime" && chown "$user" "$runtime"
for program in builds/coastwheel tests/wayland/titled_window tests/wayland/wheel_stream; do
  install -m 755 "$build/$program" "$folder/"
done
# Without XWayland: the windows are sway's own.
cat >"$folder/sway.conf" <<CONFIG
xwayland disable
output HEADLESS-1 resolution 1280x800 position 0,0
CONFIG
chmod 644 "$folder/sway.conf"

as_user() {
  setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$folder" XDG_RUNTIME_DIR="$runtime" "$@"
}
# spawn LOG COMMAND...: COMMAND as the user in the background, in a group of its own.
spawn() {
  local log=$1
  shift
  setsid setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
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
  spawn "$folder/window-$name.log" "${session[@]}" QT_QPA_PLATFORM=wayland "$folder/titled_window" \
    "Coastwheel test $name" 400 300 "org.coastwheel.Test$name"
done
placed() {
  swaymsg '[title="Coastwheel test A"] floating enable, resize set 400 300, move position 100 150' &&
    swaymsg '[title="Coastwheel test B"] floating enable, resize set 400 300, move position 700 150' &&
    as_user "${session[@]}" "$folder/coastwheel" --window-at 300,300 | grep -q 'Coastwheel test A' &&
    as_user "${session[@]}" "$folder/coastwheel" --window-at 900,300 | grep -q 'Coastwheel test B'
}
wait_until 10 placed || fail "the two windows were not placed side by side"
window_applications="org.coastwheel.TestA org.coastwheel.TestB" \
  check_window_at "sway IPC" 300,300 900,300 640,700 as_user "${session[@]}" "$folder/coastwheel"

focus_on() { swaymsg "[title=\"Coastwheel test $1\"] focus" >/dev/null || fail "window $1 could not be focused"; }
mkfifo "$runtime/flicks"
chown "$user" "$runtime/flicks"
start_filter() {
  spawn "$folder/filter.log" "${session[@]}" sh -c "exec '$folder/coastwheel' --filter --set useinertialscrolling=true \
    --set onlyAddInertiaInSameWindow=false --set 'excludedapplications=$1' <'$runtime/flicks' >'$runtime/filtered'"
  filter_pid=${pids[-1]}
}
check_excepted_flicks start_filter "$folder/wheel_stream" "$runtime/flicks" "$runtime/filtered" \
  focus_on org.coastwheel.TestA "A A" "B B"
finish
