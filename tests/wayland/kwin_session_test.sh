#!/usr/bin/env bash
# KWin (KDE Plasma's compositor; 5.27 and 6), headless with XWayland: our KWin script loaded
# through KWin's Scripting interface, two native Wayland windows side by side and what
# --window-at says for points in each and on the background, flicks through --filter over
# A, A, B and B with the pointer moved between them, the --doctor line, and the hold popup: a
# layer surface where the build has LayerShellQt, otherwise placed through XWayland. The script
# tells windows by number and application: no title goes over the bus.
#   kwin_session_test.sh BUILD_DIR [SCREENSHOT.png]
# KWin starts this script again inside its session (kwin_nested_session.sh), where it makes the
# checks.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session_checks.sh"
source "$here/kwin_nested_session.sh"

[ -n "${COASTWHEEL_INSIDE_SESSION:-}" ] || run_in_kwin_session "$0" "$1" "${2:-}" 100 \
  COASTWHEEL_LAYER_SHELL_BUILT="${COASTWHEEL_LAYER_SHELL_BUILT:-0}"

enter_kwin_session
screenshot=$pictures

wait_until 20 qdbus org.kde.KWin /KWin || { fail "KWin is not on the bus"; finish; }
session=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE)
coastwheel() { env "${session[@]}" "$build/builds/coastwheel" "$@"; }
for name in A B; do
  env "${session[@]}" QT_QPA_PLATFORM=wayland "$build/tests/wayland/titled_window" "Coastwheel test $name" 400 300 \
    "org.coastwheel.Test$name" >"$folder/window-$name.log" 2>&1 &
  pids+=($!)
done

# Windows are placed by a script of the test's own, loaded and run the way ours is.
cat >"$folder/place.js" <<'SCRIPT'
(workspace.windowList ? workspace.windowList() : workspace.clientList()).forEach(w => {
    if (w.caption === "Coastwheel test A") w.frameGeometry = {x: 100, y: 150, width: 400, height: 300};
    if (w.caption === "Coastwheel test B") w.frameGeometry = {x: 700, y: 150, width: 400, height: 300};
});
SCRIPT
place() {
  local id
  id=$(qdbus org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript "$folder/place.js" coastwheel-test-place) || return 1
  qdbus org.kde.KWin "/Scripting/Script$id" org.kde.kwin.Script.run >/dev/null 2>&1 ||
    qdbus org.kde.KWin "/$id" org.kde.kwin.Script.run >/dev/null
  qdbus org.kde.KWin /Scripting org.kde.kwin.Scripting.unloadScript coastwheel-test-place >/dev/null
}
placed() {
  place &&
    coastwheel --window-at 300,300 | grep -qi 'org.coastwheel.TestA' &&
    coastwheel --window-at 900,300 | grep -qi 'org.coastwheel.TestB' &&
    coastwheel --window-at 650,300 | grep -q '^no window'
}
wait_until 20 placed || fail "the two windows were not placed side by side"

window_titles=hidden check_window_at "KWin script" 300,300 900,300 640,700 coastwheel

# The script's reports, as any program of the user watching the bus sees them: no title.
bus_traffic_during_window_at "$folder/monitored" 300,300
grep -qi 'member=Report' "$folder/monitored" && grep -qi '"app":"org.coastwheel.TestA"' "$folder/monitored" ||
  fail "the bus did not carry the script's report with window A's application: $(grep -i -A2 'member=Report' "$folder/monitored" | head -5)"
! grep -q 'Coastwheel test' "$folder/monitored" || fail "a window title went over the bus: $(grep 'Coastwheel test' "$folder/monitored" | head -3)"

# A lookup has its script loaded while it lives, and unloads it when it ends (a --filter that
# waits for input stands for the program).
mkfifo "$folder/input"
env "${session[@]}" "$build/builds/coastwheel" --filter <"$folder/input" >/dev/null 2>"$folder/filter.log" &
filter=$!
pids+=($filter)
exec 3>"$folder/input"
loaded() { qdbus org.kde.KWin /Scripting org.kde.kwin.Scripting.isScriptLoaded "coastwheel-window-lookup-$filter"; }
wait_until 5 eval 'loaded | grep -q true' || fail "the running --filter has no window lookup script in KWin"
exec 3>&-
wait "$filter" || fail "--filter ended with status $?: $(cat "$folder/filter.log")"
[ "$(loaded)" = false ] || fail "the window lookup script stayed loaded after its program ended"
# A deliverable without the same-window check asks KWin for nothing.
env "${session[@]}" "$build/builds/coastwheel-basic" --filter <"$folder/input" >/dev/null 2>"$folder/basic.log" &
filter=$!
pids+=($filter)
exec 3>"$folder/input"
sleep 1
[ "$(loaded)" = false ] || fail "coastwheel-basic loaded a window lookup script"
exec 3>&-
wait "$filter" || fail "coastwheel-basic --filter ended with status $?: $(cat "$folder/basic.log")"

# --filter on KWin's pointer, which the test moves through KWin's fake input: one flick per
# place, each let run out before the next. The first burst is compared with the window at 0,0
# (none here), so over A, A, B, B the check answers none, momentum, none (B is not the window
# of the last burst), momentum.
point_to() {
  "$build/tests/wayland/kwin_pointer" "$1" "$2" || fail "the pointer could not be moved to $1,$2"
  # KWin has moved it; its script's report of the new place takes a few milliseconds more to
  # reach the filter.
  sleep 0.3
}
check_session_flicks point_to "A 300 300" "A 320 320" "B 900 300" "B 920 320"

doctor=$(coastwheel --doctor 2>&1)
grep -E '^(ok|FAIL) +(window lookup|hold popup):' <<<"$doctor" | sed 's/^/-- doctor: /'
grep -q '^ok    window lookup: the KWin script is loaded' <<<"$doctor" || fail "--doctor on KWin: $doctor"
# Where the build has LayerShellQt, KWin (which offers layer-shell) shows the popup as a layer
# surface; otherwise it goes through XWayland.
if [ "${COASTWHEEL_LAYER_SHELL_BUILT:-0}" = 1 ]; then
  grep -q '^ok    hold popup: the compositor places the hold popup as a layer surface' <<<"$doctor" ||
    fail "--doctor's popup line on KWin: $doctor"
else
  grep -q '^ok    hold popup: the hold popup is placed through XWayland' <<<"$doctor" ||
    fail "--doctor's popup line on KWin: $doctor"
fi

[ -n "${DISPLAY:-}" ] && [ "$DISPLAY" != "$output_display" ] || fail "KWin gave its session no XWayland display"
if [ "${COASTWHEEL_LAYER_SHELL_BUILT:-0}" = 1 ]; then
  # The hold popup as a layer surface: its requests in the client's protocol log, of which only
  # the lines about the registry, layer surfaces and input regions are kept.
  env "${session[@]}" WAYLAND_DEBUG=client QT_QPA_PLATFORM=wayland "$build/tests/linux/qt/screenshot_scene" \
    coastwheel popup-again 58 0 2> >(grep --line-buffered -E "get_registry|zwlr_layer|set_input_region|wl_region" \
    >"$folder/scene.wayland") >/dev/null &
  pids+=($!)
  # Shown, faded out (unmapped) and shown again, as by two holds.
  shown_twice() { [ "$(grep -cE 'zwlr_layer_surface_v1[@#][0-9]+\.set_anchor' "$folder/scene.wayland")" -ge 2 ]; }
  wait_until 15 shown_twice || fail "the popup was not a layer surface twice: $(cat "$folder/scene.wayland")"
  check_layer_surface_requests "$folder/scene.wayland"
  sleep 1
  if [ -n "$screenshot" ]; then
    mkdir -p "$(dirname "$screenshot")"
    if env DISPLAY="$output_display" import -window root "$folder/shot.png" && cp "$folder/shot.png" "$screenshot"; then
      note "screenshot: $screenshot"
    else
      fail "no screenshot"
    fi
  fi
else
  # The hold popup, through KWin's XWayland.
  env "${session[@]}" QT_QPA_PLATFORM=xcb "$build/tests/linux/qt/screenshot_scene" coastwheel popup 58 0 \
    >"$folder/scene.log" 2>&1 &
  pids+=($!)
  tree() { xwininfo -root -tree; }
  check_popup_and_photograph tree "$screenshot" env DISPLAY="$output_display" import -window root "$folder/shot.png"
fi
finish
