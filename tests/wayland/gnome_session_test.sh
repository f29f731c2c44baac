#!/usr/bin/env bash
# GNOME Shell, headless, with our extensions installed and enabled as the package leaves them
# (the one for GNOME 42-44 and the one for 45 and later, of which the shell loads the one that
# declares its version): two native Wayland windows side by side and what --window-at says for
# points in each and on the background; --doctor's lines; --filter fed flicks with the pointer
# (the shell's own, moved by the test) over window A, A, B and B, which the same-window check
# answers with none (the first burst is compared with the window at 0,0), momentum, none (B is
# not the window of the last burst), momentum; the hold popup through XWayland, then as a Wayland
# window that the extension places (shown, faded out, shown again), with the shell's screenshot
# of it; with the AppIndicator extension, each program's tray icon and menu; the extension
# turned off, what --window-at and --doctor say then, and their fix turning it on again. The
# extension answers only the programs its metadata names (here the build's): another program,
# and a copy of coastwheel elsewhere, are refused, and what it answers holds no title.
#   gnome_session_test.sh BUILD_DIR [SCREENSHOT.png]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session_checks.sh"
build=$(cd "$1" && pwd)
screenshot=${2:-}
source_dir=$(cd "$here/../.." && pwd)

if [ -z "${COASTWHEEL_INSIDE_SESSION:-}" ]; then
  command -v gnome-shell >/dev/null || skip "gnome-shell is not installed (Debian package gnome-shell)"
  command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (Debian package dbus-daemon)"
  command -v gdbus >/dev/null || skip "gdbus is not installed (Debian package libglib2.0-bin)"
  folder=$(mktemp -d)
  trap 'rm -rf "$folder"' EXIT
  mkdir -p "$folder/data/gnome-shell/extensions" "$folder/config/glib-2.0/settings"
  mkdir -m 700 "$folder/runtime"
  cp -r "$source_dir/packaging/gnome-shell/"*@coastwheel.org "$here/fixtures/"*@coastwheel.org \
    "$folder/data/gnome-shell/extensions/"
  # The programs of this build stand for the installed ones.
  programs="\"$build/builds/coastwheel\", \"$build/builds/coastwheel-standard\", \"$build/builds/coastwheel-basic\", \"$build/tests/linux/qt/screenshot_scene\""
  for metadata in "$folder/data/gnome-shell/extensions/"window-lookup*@coastwheel.org/metadata.json; do
    sed -i "s|^  \"coastwheel-programs\": .*|  \"coastwheel-programs\": [$programs]|" "$metadata"
    grep -qF "$build/builds/coastwheel\"" "$metadata" || { echo "FAIL: no programs in $metadata"; exit 1; }
  done
  cat >"$folder/config/glib-2.0/settings/keyfile" <<KEYS
[org/gnome/shell]
enabled-extensions=['window-lookup@coastwheel.org', 'window-lookup-45@coastwheel.org', 'test-harness@coastwheel.org', 'test-harness-45@coastwheel.org', 'ubuntu-appindicators@ubuntu.com']
disable-user-extensions=false
welcome-dialog-last-shown-version='999'
KEYS
  # The shell dies at start without a system bus; the session bus stands in for it.
  env -i PATH=/usr/bin:/bin HOME="$folder" XDG_DATA_HOME="$folder/data" XDG_CONFIG_HOME="$folder/config" \
    XDG_RUNTIME_DIR="$folder/runtime" GSETTINGS_BACKEND=keyfile COASTWHEEL_INSIDE_SESSION="$folder" \
    dbus-run-session -- "$0" "$@"
  exit $?
fi

folder=$COASTWHEEL_INSIDE_SESSION
# GNOME 45 changed the form of extensions: which of ours this shell loads.
shell_major=$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
if [ "${shell_major:-0}" -ge 45 ]; then extension=window-lookup-45@coastwheel.org; else extension=window-lookup@coastwheel.org; fi
note "$(gnome-shell --version): $extension"
export DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

# The shell's XWayland needs the X socket folder as systemd-tmpfiles makes it (1777); a bare root
# (a container, a chroot) has none, and the shell would make it 0755 and then refuse it.
if [ ! -d /tmp/.X11-unix ] || [ -O /tmp/.X11-unix ]; then
  mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
fi
gnome-shell --headless --wayland --virtual-monitor 1280x800 >"$folder/shell.log" 2>&1 &
shell=$!
pids+=($shell)
lookup() { gdbus call --session -d org.gnome.Shell -o /org/coastwheel/WindowLookup -m "org.coastwheel.WindowLookup2.$1" "${@:2}"; }
# gdbus is none of our programs, so it is refused; the shell answers introspection itself.
exported() {
  gdbus introspect --session -d org.gnome.Shell -o /org/coastwheel/WindowLookup | grep -q 'interface org.coastwheel.WindowLookup2'
}
evaluate() { gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell -m org.gnome.Shell.Eval "$1"; }
wait_until 60 exported || { tail -20 "$folder/shell.log"; fail "the shell or our extension did not start"; finish; }
overview_gone() { evaluate 'Main.overview.visible || Main.overview.animationInProgress' | grep -q "'false'"; }
wait_until 10 overview_gone || fail "the shell stayed in the overview"

wayland=$(cd "$XDG_RUNTIME_DIR" && ls wayland-? | head -1)
session=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME WAYLAND_DISPLAY="$wayland")
coastwheel() { env "${session[@]}" DISPLAY="${display:-}" XAUTHORITY="${xauthority:-}" "$build/builds/coastwheel" "$@"; }
for name in A B; do
  env "${session[@]}" QT_QPA_PLATFORM=wayland "$build/tests/wayland/titled_window" "Coastwheel test $name" 400 300 \
    "org.coastwheel.Test$name" >"$folder/window-$name.log" 2>&1 &
  pids+=($!)
done
placed() {
  evaluate 'global.get_window_actors().forEach(a => { const w = a.get_meta_window();
      if (w.get_title() === "Coastwheel test A") w.move_frame(true, 100, 150);
      if (w.get_title() === "Coastwheel test B") w.move_frame(true, 700, 150); })' >/dev/null &&
    coastwheel --window-at 300,300 | grep -q 'org.coastwheel.TestA' &&
    coastwheel --window-at 900,300 | grep -q 'org.coastwheel.TestB' &&
    coastwheel --window-at 650,300 | grep -q '^no window'
}
wait_until 15 placed || fail "the two windows were not placed side by side"

window_titles=hidden window_applications="org.coastwheel.TestA org.coastwheel.TestB" \
  check_window_at "GNOME Shell extension" 300,300 900,300 640,700 coastwheel

# What the extension answers, as any program of the user watching the bus sees it: no title.
bus_traffic_during_window_at "$folder/monitored" 300,300
grep -q 'string "org.coastwheel.TestA"' "$folder/monitored" || fail "the bus did not carry the lookup's answer: $(tail -5 "$folder/monitored")"
! grep -q 'Coastwheel test' "$folder/monitored" || fail "a window title went over the bus: $(grep -B3 'Coastwheel test' "$folder/monitored")"
# Programs other than ours are refused: gdbus, and the same coastwheel copied elsewhere.
refused=$(lookup WindowAt 300 300 2>&1) && fail "gdbus was answered: $refused"
[[ $refused == *AccessDenied* ]] || fail "gdbus was not refused as it should be: $refused"
refused=$(lookup Pointer 2>&1) && fail "gdbus was told the pointer: $refused"
mkdir "$folder/elsewhere" && cp "$build/builds/coastwheel" "$folder/elsewhere/coastwheel"
copied=$(env "${session[@]}" "$folder/elsewhere/coastwheel" --window-at 300,300)
note "a copy of coastwheel elsewhere: $copied"
[[ $copied == "no answer at 300,300 (GNOME Shell extension): "*"answers only Coastwheel's installed programs"*"this one is $folder/elsewhere/coastwheel"* ]] ||
  fail "a copy of coastwheel elsewhere was not refused: $copied"
copied=$(env "${session[@]}" "$folder/elsewhere/coastwheel" --doctor 2>&1)
grep -A1 '^FAIL  window lookup:' <<<"$copied" | grep -q '^      fix: run the installed coastwheel' ||
  fail "--doctor of a copy of coastwheel elsewhere does not say to run the installed one: $copied"

x11=$(evaluate 'imports.gi.GLib.getenv("DISPLAY") + " " + imports.gi.GLib.getenv("XAUTHORITY")' |
  sed -n "s/^(true, '\"\(.*\)\"')\$/\1/p")
read -r display xauthority <<<"$x11"
[ -n "${display:-}" ] || fail "the shell has no XWayland display"

doctor=$(coastwheel --doctor 2>&1)
grep -E '^(ok|FAIL) +(desktop|window lookup|hold popup):' <<<"$doctor" | sed 's/^/-- doctor: /'
grep -q "^ok    desktop: GNOME Shell $shell_major\.[^ ]* (Wayland, XDG_CURRENT_DESKTOP=GNOME); window lookup by the GNOME Shell extension $extension, the one for GNOME [0-9]* – [0-9]*: enabled\$" <<<"$doctor" ||
  fail "--doctor's desktop line on GNOME: $doctor"
grep -q "^ok    window lookup: the GNOME Shell extension $extension answers" <<<"$doctor" ||
  fail "--doctor on GNOME: $doctor"
grep -q "^ok    hold popup: the GNOME Shell extension places the hold popup" <<<"$doctor" ||
  fail "--doctor's popup line on GNOME: $doctor"

# --filter on the shell's pointer: one flick per place, each let run out before the next.
pointer_at() { evaluate 'global.get_pointer().slice(0, 2).join(" ")' | grep -qF "'\"$1 $2\"'"; }
point_to() {
  evaluate "imports.gi.Clutter.get_default_backend().get_default_seat().warp_pointer($1, $2)" >/dev/null
  wait_until 5 pointer_at "$1" "$2" || fail "the pointer did not move to $1,$2"
}
check_session_flicks point_to "A 300 300" "A 320 320" "B 900 300" "B 920 320"

# The hold popup through the shell's XWayland, as where the extension does not place it (and
# where QT_QPA_PLATFORM=xcb is set).
env "${session[@]}" DISPLAY="$display" XAUTHORITY="$xauthority" QT_QPA_PLATFORM=xcb \
  "$build/tests/linux/qt/screenshot_scene" coastwheel popup 58 0 >"$folder/scene.log" 2>&1 &
scene=$!
pids+=($scene)
tree() { DISPLAY="$display" XAUTHORITY="$xauthority" xwininfo -root -tree; }
check_popup_and_photograph tree "" "$build/tests/wayland/shell_screenshot" "$folder/shot.png"
kill "$scene" 2>/dev/null
wait "$scene" 2>/dev/null

# The hold popup as a Wayland window that our extension places: shown, faded out, shown again.
places=$(gdbus introspect --session -d org.gnome.Shell -o /org/coastwheel/PopupPlacement)
grep -q 'interface org.coastwheel.PopupPlacement1' <<<"$places" || fail "the extension does not place popups: $places"
evaluate 'global.get_window_actors().map(a => a.get_meta_window())
    .find(w => w.get_title() === "Coastwheel test A").activate(global.get_current_time())' >/dev/null
env "${session[@]}" DISPLAY="$display" XAUTHORITY="$xauthority" \
  "$build/tests/linux/qt/screenshot_scene" coastwheel popup-twice 58 0 >"$folder/scene.log" 2>&1 &
scene=$!
pids+=($scene)
# "x y width height above focused", one line per popup window the shell has.
popups() {
  evaluate 'global.get_window_actors().map(a => a.get_meta_window())
      .filter(w => w.get_title() === "Hold popup of Coastwheel")
      .map(w => { const r = w.get_frame_rect();
          return [r.x, r.y, r.width, r.height, w.is_above(), w.has_focus(), w.get_stable_sequence()].join(" "); })
      .join(";")' | sed -n "s/^(true, '\"\(.*\)\"')\$/\1/p" | tr ';' '\n'
}
placed_popup() {
  local x y w h above focused
  read -r x y w h above focused _ <<<"$(popups)"
  [ -n "${w:-}" ] && [ $(( (1280 - w) / 2 - x )) -eq 0 ] && [ $(( 800 - 130 - (y + h) )) -eq 0 ] &&
    [ "$above" = true ] && [ "$focused" = false ]
}
no_popup() { [ -z "$(popups)" ]; }
focused_title() { evaluate 'global.display.focus_window ? global.display.focus_window.get_title() : ""'; }
# The scene's backdrop, a window of its own, lies under the popup; the popup must neither take
# the focus from it nor hide it from a lookup.
before=""
for showing in first again; do
  if wait_until 15 placed_popup; then
    note "popup ($showing) at $(popups | head -1) (x y width height above focused) on the 1280x800 screen"
  else
    fail "the popup ($showing) is not centred 130 above the bottom, above the others and unfocused: $(popups)"
  fi
  read -r px py pw ph _ _ popup_number <<<"$(popups)"
  point="$((px + pw / 2)),$((py + ph / 2))"
  over=$(coastwheel --window-at "$point")
  [[ $over == "window "* && $over != "window $popup_number "* ]] ||
    fail "--window-at over the popup (window $popup_number) did not see the window below it: $over"
  if [ "$showing" = first ]; then
    sleep 0.5
    "$build/tests/wayland/shell_screenshot" "$folder/shot.png" || fail "no screenshot of the popup"
    if [ -n "$screenshot" ]; then
      mkdir -p "$(dirname "$screenshot")"
      cp "$folder/shot.png" "$screenshot" && note "screenshot: $screenshot"
    fi
    wait_until 10 no_popup || fail "the popup stayed on the screen after it faded out: $(popups)"
    "$build/tests/wayland/shell_screenshot" "$folder/bare.png" || fail "no screenshot without the popup"
    bare=$(coastwheel --window-at "$point")
    [ "$bare" = "$over" ] || fail "--window-at $point: \"$over\" over the popup, \"$bare\" without it"
    note "--window-at $point over the popup: $over"
    before=$(focused_title)
  else
    [ "$(focused_title)" = "$before" ] || fail "the popup took the focus: $before before it, $(focused_title) with it"
  fi
done

kill "$scene" 2>/dev/null
wait "$scene" 2>/dev/null

# Wayland has no window opacity: the fade is drawn. The popup held at 0.3 differs from the bare
# backdrop by about a third of what the popup shown whole does.
env "${session[@]}" DISPLAY="$display" XAUTHORITY="$xauthority" \
  "$build/tests/linux/qt/screenshot_scene" coastwheel popup-faint 58 0 >"$folder/scene.log" 2>&1 &
scene=$!
pids+=($scene)
if wait_until 15 placed_popup; then
  sleep 1
  "$build/tests/wayland/shell_screenshot" "$folder/faint.png" || fail "no screenshot of the faint popup"
  region="${pw}x${ph}+${px}+${py}"
  mean() { convert "$1" -crop "$region" +repage -colorspace Gray -format '%[fx:mean]' info:; }
  read -r whole faint bare <<<"$(mean "$folder/shot.png") $(mean "$folder/faint.png") $(mean "$folder/bare.png")"
  note "the popup's part of the screen, mean grey: $whole whole, $faint at opacity 0.3, $bare without it"
  awk -v w="$whole" -v f="$faint" -v b="$bare" 'function abs(x) { return x < 0 ? -x : x }
    BEGIN { d = abs(w - b); exit !(d > 0.01 && abs(f - b) > 0.1 * d && abs(f - b) < 0.6 * d) }' ||
    fail "the popup at opacity 0.3 is not drawn faint: mean grey $faint, whole $whole, bare $bare"
else
  fail "the faint popup did not show in its place: $(popups)"
fi
# The scene has a tray icon of its own.
kill "$scene" 2>/dev/null
wait "$scene" 2>/dev/null

# The tray of each program, where the AppIndicator extension (Debian's
# gnome-shell-extension-appindicator) gives the shell one: its icon in the top bar and its menu
# as the shell draws it from the program's own over D-Bus.
appindicator=/usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com
if [ -d "$appindicator" ]; then
  source "$here/gnome_tray_checks.sh"
  check_gnome_trays "$build" "$(dirname "${screenshot:-$folder/none}")"
else
  note "no AppIndicator extension in $appindicator: the tray is not looked at"
fi

# With the extension off the check is unavailable, and says how to turn it on.
evaluate "Main.extensionManager.disableExtension('$extension')" >/dev/null
extension_off() { ! exported; }
wait_until 5 extension_off || fail "the extension could not be turned off"
off=$(coastwheel --window-at 300,300)
note "extension off: $off"
[[ $off == "no answer at 300,300 (GNOME Shell extension): same-window check unavailable on this desktop: the GNOME Shell extension $extension does not answer: enable it with \`gnome-extensions enable $extension\`"* ]] ||
  fail "--window-at with the extension off: $off"
doctor=$(coastwheel --doctor 2>&1)
grep -E -A1 '^FAIL +(desktop|window lookup):' <<<"$doctor" | sed 's/^/-- doctor: /'
[ "$(grep -c "^      fix: gnome-extensions enable $extension\$" <<<"$doctor")" = 2 ] ||
  fail "--doctor with the extension off: $doctor"
grep -q "^FAIL  desktop: .*$extension.*: installed but not enabled\$" <<<"$doctor" ||
  fail "--doctor's desktop line with the extension off: $doctor"

# The fix as --doctor gives it turns it on again.
gnome-extensions enable "$extension" || fail "gnome-extensions enable $extension failed"
wait_until 10 exported || fail "gnome-extensions enable $extension did not bring the lookup back"
doctor=$(coastwheel --doctor 2>&1)
grep -q "^ok    desktop: .*$extension.*: enabled\$" <<<"$doctor" || fail "--doctor after gnome-extensions enable: $doctor"
finish
