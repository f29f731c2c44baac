#!/usr/bin/env bash
# sway, headless: two native Wayland windows of different applications (app_id
# org.coastwheel.TestA and …TestB) side by side; --window-at tells each one's application, and
# --filter leaves the one whose application is listed in excludedapplications alone: the same
# flick coasts over the other and not over it. The IPC tells no pointer, so the focused window's
# centre stands for it, and the focus is moved instead.
#   sway_exceptions_test.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session_checks.sh"
source "$here/sway_setup.sh"
build=$(cd "$1" && pwd)

command -v sway >/dev/null || skip "sway is not installed (Debian package sway)"
[ "$(id -u)" -eq 0 ] || skip "making the unprivileged user that runs sway needs root"
sway_setup coastwheel-sway-test
copy_programs builds/coastwheel tests/wayland/titled_window tests/wayland/wheel_stream
# Without XWayland: the windows are sway's own.
cat >"$folder/sway.conf" <<CONFIG
xwayland disable
output HEADLESS-1 resolution 1280x800 position 0,0
CONFIG
chmod 644 "$folder/sway.conf"

start_sway --group

for name in A B; do
  spawn --group "$folder/window-$name.log" "${session[@]}" QT_QPA_PLATFORM=wayland "$folder/titled_window" \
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
  spawn --group "$folder/filter.log" "${session[@]}" sh -c "exec '$folder/coastwheel' --filter --set useinertialscrolling=true \
    --set onlyAddInertiaInSameWindow=false --set 'excludedapplications=$1' <'$runtime/flicks' >'$runtime/filtered'"
  filter_pid=${pids[-1]}
}
check_excepted_flicks start_filter "$folder/wheel_stream" "$runtime/flicks" "$runtime/filtered" \
  focus_on org.coastwheel.TestA "A A" "B B"
finish
