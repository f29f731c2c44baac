#!/usr/bin/env bash
# An X server (Xvfb, no window manager) with two windows of different applications side by side:
# --window-at tells each window's application (WM_CLASS's class), and --filter leaves the one
# whose application is listed in excludedapplications alone: the same flick coasts over the
# other and not over it, and a coast over the other stops once the pointer reaches the listed
# one's window. The pointer is moved with xdotool.
#   x11_exceptions_test.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session_checks.sh"
build=$(cd "$1" && pwd)

command -v Xvfb >/dev/null || skip "Xvfb is not installed (Debian package xvfb)"
command -v xdotool >/dev/null || skip "xdotool is not installed (Debian package xdotool)"

folder=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT

# Xvfb picks a free display and tells its number on the fd.
exec 4< <(exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>"$folder/xvfb.log")
pids+=($!)
read -r -t 10 number <&4 || { cat "$folder/xvfb.log"; fail "Xvfb did not start"; finish; }
export DISPLAY=":$number"
export XDG_RUNTIME_DIR=$folder XDG_CONFIG_HOME=$folder/config HOME=$folder
unset WAYLAND_DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP XDG_SESSION_TYPE

# The same program under two names: Qt names the X11 class after the program.
for name in A B; do
  install -m 755 "$build/tests/wayland/titled_window" "$folder/coastwheel-test-$name"
  QT_QPA_PLATFORM=xcb "$folder/coastwheel-test-$name" "Coastwheel test $name" 400 300 >"$folder/window-$name.log" 2>&1 &
  pids+=($!)
done
placed() {
  xdotool search --name "^Coastwheel test A$" windowmove 100 150 &&
    xdotool search --name "^Coastwheel test B$" windowmove 700 150 &&
    "$build/builds/coastwheel" --window-at 300,300 | grep -q '"Coastwheel test A"' &&
    "$build/builds/coastwheel" --window-at 900,300 | grep -q '"Coastwheel test B"'
}
wait_until 10 placed || fail "the two windows were not placed side by side: $(xwininfo -root -tree 2>&1 | grep Coastwheel)"

a_line=$("$build/builds/coastwheel" --window-at 300,300)
b_line=$("$build/builds/coastwheel" --window-at 900,300)
note "--window-at 300,300: $a_line"
note "--window-at 900,300: $b_line"
application_of() { sed -n 's/.*(application "\([^"]*\)").*/\1/p' <<<"$1"; }
app_a=$(application_of "$a_line")
app_b=$(application_of "$b_line")
[ -n "$app_a" ] && [ -n "$app_b" ] || fail "--window-at told no application: \"$a_line\", \"$b_line\""
[ "$app_a" != "$app_b" ] || fail "the two programs have the same application $app_a"

point_at() { xdotool mousemove "$1" "$2" || fail "the pointer could not be moved to $1,$2"; }
mkfifo "$folder/flicks"
start_filter() {
  "$build/builds/coastwheel" --filter --set useinertialscrolling=true --set onlyAddInertiaInSameWindow=false \
    --set "excludedapplications=$1" <"$folder/flicks" >"$folder/filtered" 2>"$folder/filter.log" &
  filter_pid=$!
}
check_excepted_flicks start_filter "$build/tests/wayland/wheel_stream" "$folder/flicks" "$folder/filtered" \
  point_at "$app_a" "A 300 300" "B 900 300"

# A coast that reaches the listed application's window stops there: a flick over B, and the
# pointer over A while the coast runs (its 18 ticks take about half a second).
wheel=$build/tests/wayland/wheel_stream
start_filter "$app_a"
exec 3>"$folder/flicks"
point_at 900 300
"$wheel" flick >&3
sleep 0.25
point_at 300 300
settled() { local count; count=$("$wheel" frames "$folder/filtered"); sleep 0.4; [ "$("$wheel" frames "$folder/filtered")" = "$count" ]; }
wait_until 10 settled || fail "the coast did not end"
exec 3>&-
wait "$filter_pid" || fail "--filter ended with status $?"
posted=$(( $("$wheel" frames "$folder/filtered") - 4 ))
note "a coast over B with the pointer moved over A: $posted momentum frames"
[ "$posted" -gt 0 ] && [ "$posted" -lt 18 ] || fail "the coast did not stop where it reached A: $posted momentum frames (18 run out)"
finish
