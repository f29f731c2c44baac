#!/usr/bin/env bash
# sway, headless, with XWayland: two native Wayland windows side by side, what --window-at says
# for points in each and on the background, --filter's same-window check with the focus (which
# stands for the pointer on sway) on A, A, B and B, and the hold popup with a screenshot of it:
# where the build has LayerShellQt a layer surface (the desktop program then runs Qt on Wayland),
# otherwise a window through XWayland (and the desktop program on XWayland). Either way its place
# is checked in a picture of the output with the windows put away.
#   sway_session_test.sh BUILD_DIR [SCREENSHOT.png]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session_checks.sh"
source "$here/sway_setup.sh"
build=$(cd "$1" && pwd)
screenshot=${2:-}
# 1 where the build makes the popup a layer surface (CTest says; by hand, set it).
layer_shell_built=${COASTWHEEL_LAYER_SHELL_BUILT:-0}
solid_background='#3070b0'

command -v sway >/dev/null || skip "sway is not installed (Debian package sway)"
command -v grim >/dev/null || skip "grim is not installed (Debian package grim)"
command -v Xwayland >/dev/null || skip "Xwayland is not installed (Debian package xwayland)"
[ "$(id -u)" -eq 0 ] || skip "making the unprivileged user that runs sway needs root"

sway_setup coastwheel-sway-test
copy_programs builds/coastwheel tests/wayland/titled_window tests/wayland/wheel_stream tests/linux/qt/screenshot_scene
copy_desktop_program
cat >"$folder/sway.conf" <<CONFIG
xwayland enable
output HEADLESS-1 resolution 1280x800 position 0,0 background $solid_background solid_color
CONFIG
chmod 644 "$folder/sway.conf"

start_sway
# The popup's place is checked against the output as sway made it.
read -r output_width output_height < <(swaymsg -t get_outputs |
  sed -n '/"current_mode"/,/}/{s/.*"width": \([0-9]*\).*/\1/p;s/.*"height": \([0-9]*\).*/\1/p}' | paste -sd' ')
note "sway's output: ${output_width:-?}x${output_height:-?}"
[ "${output_width:-}x${output_height:-}" = 1280x800 ] || fail "sway's output is not the 1280x800 of its configuration"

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
bare=$(as_user "${session[@]}" "$folder/coastwheel" --doctor 2>&1)
if [ "$layer_shell_built" = 1 ]; then
  # sway offers layer-shell: the popup is a layer surface, with XWayland or without it.
  grep -q '^ok    hold popup: the compositor places the hold popup as a layer surface' <<<"$doctor" ||
    fail "--doctor's popup line on sway: $doctor"
  grep -q '^ok    hold popup: the compositor places the hold popup as a layer surface' <<<"$bare" ||
    fail "--doctor without XWayland: $bare"
else
  grep -q '^ok    hold popup: the hold popup is placed through XWayland' <<<"$doctor" ||
    fail "--doctor's popup line on sway: $doctor"
  # Without XWayland the compositor places the popup, and --doctor says how to have XWayland.
  grep -E -A1 '^FAIL +hold popup:' <<<"$bare" | sed 's/^/-- doctor: /'
  grep -q '^      fix: turn on XWayland in the compositor' <<<"$bare" || fail "--doctor without XWayland: $bare"
fi

# protocol_lines LOG COMMAND...: COMMAND as the user in the background with Wayland's client
# log on, of which only the lines about the registry, layer surfaces and input regions are kept.
protocol_lines() {
  local log=$1
  shift
  spawn /dev/null bash -c 'exec 2> >(grep --line-buffered -E "get_registry|zwlr_layer|set_input_region|wl_region" >"$0"); exec "$@"' \
    "$log" env WAYLAND_DEBUG=client "$@"
}

# The desktop program: with layer-shell Qt runs on Wayland; otherwise on XWayland, where the
# popup can be placed (Qt's X11 platform owns a selection window on the display it connects to).
desktop_on_xwayland() { as_user DISPLAY="$display" xwininfo -root -tree | grep -q '"Qt Selection Owner for coastwheel"'; }
if [ "$layer_shell_built" = 1 ]; then
  protocol_lines "$runtime/desktop.wayland" "${session[@]}" DISPLAY="$display" XDG_CONFIG_HOME="$runtime/config" \
    setsid dbus-run-session -- "$folder/bin/coastwheel"
  wait_until 15 grep -qE 'wl_display[@#]1\.get_registry' "$runtime/desktop.wayland" ||
    fail "the desktop program did not connect to sway as a Wayland client"
  sleep 1
  desktop_on_xwayland && fail "the desktop program went to XWayland although sway offers layer-shell"
else
  spawn "$folder/desktop.log" "${session[@]}" DISPLAY="$display" XDG_CONFIG_HOME="$runtime/config" \
    setsid dbus-run-session -- "$folder/bin/coastwheel"
  wait_until 15 desktop_on_xwayland ||
    fail "the desktop program did not run on XWayland: $(cat "$folder/desktop.log")"
fi

# Without a tray the desktop program shows its settings window; it is ended before the popup's
# pictures are taken.
desktop_pid=${pids[-1]}
kill -- "-$desktop_pid" 2>/dev/null || kill "$desktop_pid"
wait "$desktop_pid" 2>/dev/null

# The hold popup: a layer surface, or a window through sway's XWayland. A picture of it with
# everything as it is, then one with the windows put away, where it is the only thing on sway's
# solid background.
# grim once more after a moment where sway could not copy the output at once (a frame under way).
photograph() {
  as_user "${session[@]}" grim "$@" && return 0
  note "grim failed; once more"
  sleep 0.5
  as_user "${session[@]}" grim "$@"
}
if [ "$layer_shell_built" = 1 ]; then
  # Shown, faded out and shown again every 4 s, as by holds: a faded layer surface is unmapped,
  # and each show makes it anew, on the output in use then.
  protocol_lines "$runtime/scene.wayland" "${session[@]}" QT_QPA_PLATFORM=wayland "$folder/screenshot_scene" \
    coastwheel popup-again 58 0
  shown() { [ "$(grep -cE 'zwlr_layer_surface_v1[@#][0-9]+\.set_anchor' "$runtime/scene.wayland")" -ge "$1" ]; }
  wait_until 15 shown 1 || fail "the popup made no layer surface: $(cat "$runtime/scene.wayland")"
  # A moment for its first frame.
  sleep 0.5
  if [ -n "$screenshot" ]; then
    mkdir -p "$(dirname "$screenshot")"
    if photograph "$runtime/shot.png" && cp "$runtime/shot.png" "$screenshot"; then note "screenshot: $screenshot"; else fail "no screenshot"; fi
  fi
else
  spawn "$folder/scene.log" "${session[@]}" DISPLAY="$display" QT_QPA_PLATFORM=xcb "$folder/screenshot_scene" coastwheel popup 58 0
  tree() { as_user DISPLAY="$display" xwininfo -root -tree; }
  check_popup_and_photograph tree "$screenshot" photograph "$runtime/shot.png"
fi
swaymsg '[title=".*"] move scratchpad' >/dev/null
if [ "$layer_shell_built" = 1 ]; then
  wait_until 15 shown 2 || fail "the popup was not shown again: $(cat "$runtime/scene.wayland")"
  check_layer_surface_requests "$runtime/scene.wayland"
fi
sleep 0.5
photograph "$runtime/alone.png" || fail "grim could not photograph sway's output"
before=$failures
check_popup_in_picture "$runtime/alone.png" "$output_width" "$output_height"
# The picture that failed, kept for a look.
[ "$failures" -gt "$before" ] && [ -n "$screenshot" ] && cp "$runtime/alone.png" "${screenshot%.png}-alone.png"

if [ "$layer_shell_built" = 1 ]; then
  # A second output, to the right, takes the focus (which follows the pointer on sway): the next
  # show is at the bottom centre of that output, and none is left on the first.
  swaymsg create_output >/dev/null
  swaymsg "output HEADLESS-2 resolution 1280x800 position 1280 0 background $solid_background solid_color" >/dev/null
  swaymsg 'focus output HEADLESS-2' >/dev/null
  wait_until 15 shown 3 || fail "the popup was not shown a third time: $(cat "$runtime/scene.wayland")"
  sleep 0.5
  photograph -o HEADLESS-2 "$runtime/second.png" || fail "grim could not photograph the second output"
  photograph -o HEADLESS-1 "$runtime/first.png" || fail "grim could not photograph the first output"
  check_popup_in_picture "$runtime/second.png" 1280 800
  left=$(convert "$runtime/first.png" -fuzz 3% -format '%@' info: 2>/dev/null)
  placed_as_popup "$left" "$output_width" "$output_height" && fail "the popup stayed on the first output ($left)"
fi
finish
