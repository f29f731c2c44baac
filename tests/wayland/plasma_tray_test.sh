#!/usr/bin/env bash
# The tray icon of each program and its menu in Plasma's own tray: plasmashell in a headless
# KWin session (kwin_nested_session.sh), its panel cut down to the system tray, and each program
# started in turn. Its StatusNotifierItem is registered with Plasma's watcher by the program's
# own connection, Plasma draws its icon in the panel, a right click on the icon opens Plasma's
# menu for it, and when the program ends the item goes.
#   plasma_tray_test.sh BUILD_DIR [PICTURE_FOLDER]     (tray-plasma-PROGRAM.png, the menu open)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session_checks.sh"
source "$here/kwin_nested_session.sh"

if [ -z "${COASTWHEEL_INSIDE_SESSION:-}" ]; then
  command -v plasmashell >/dev/null || skip "plasmashell is not installed (Debian packages plasma-workspace and plasma-desktop)"
  command -v xdotool >/dev/null || skip "xdotool is not installed (Debian package xdotool)"
  command -v convert >/dev/null || skip "convert is not installed (Debian package imagemagick)"
  # kded, which D-Bus starts when Plasma asks for it, loads its StatusNotifierWatcher only in
  # a Plasma session of its own version, which it tells by these.
  version=5
  if type -P kded6 >/dev/null; then version=6; fi
  run_in_kwin_session "$0" "$1" "${2:-}" 140 KDE_FULL_SESSION=true KDE_SESSION_VERSION="$version" \
    XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland
fi

enter_kwin_session

watcher() { qdbus org.kde.StatusNotifierWatcher /StatusNotifierWatcher "org.kde.StatusNotifierWatcher.$1"; }

# photograph FILE: KWin's output, once two pictures taken in a row are the same (Plasma fades
# its icons and menus in).
photograph() {
  local file=$1 again="$folder/again.png" try
  DISPLAY="$output_display" import -window root "$file" || return 1
  for try in $(seq 30); do
    sleep 0.3
    DISPLAY="$output_display" import -window root "$again" || return 1
    [ "$(compare -metric AE "$file" "$again" null: 2>&1)" = 0 ] && return 0
    mv "$again" "$file"
  done
  return 1
}

# changed_box BEFORE AFTER: the box (W H X Y) around what differs between two pictures; false
# when nothing does.
changed_box() {
  local box
  box=$(convert "$1" "$2" -compose difference -composite -fuzz 5% -trim -format '%w %h %X %Y' info: 2>/dev/null)
  read -r w h x y <<<"$box"
  [ -n "${y:-}" ] && [ "$w" -gt 4 ] && [ "$h" -gt 4 ] || return 1
  echo "$w $h ${x#+} ${y#+}"
}

plasmashell --no-respawn >"$folder/plasma.log" 2>&1 &
pids+=($!)
wait_until 40 eval 'watcher IsStatusNotifierHostRegistered | grep -q true' ||
  { fail "Plasma's tray registered no host with a StatusNotifierWatcher: $(tail -5 "$folder/plasma.log")"; finish; }
# Only the tray in the panel, so that nothing else in it changes (the clock) or moves the icons.
qdbus org.kde.plasmashell /PlasmaShell org.kde.PlasmaShell.evaluateScript \
  'panels().forEach(p => p.widgets().forEach(w => { if (w.type !== "org.kde.plasma.systemtray") w.remove(); }))' \
  >/dev/null || fail "Plasma did not take the script that leaves only the tray in its panel"

# The panel runs along the bottom of the 1280x800 screen.
panel_top=740
for program in coastwheel coastwheel-standard coastwheel-basic; do
  photograph "$folder/before.png" || fail "Plasma's screen did not settle before $program started"
  env XDG_CONFIG_HOME="$folder/config-$program" "$build/builds/$program" >"$folder/$program.log" 2>&1 &
  pid=$!
  pids+=($pid)
  item_of_program() {
    local item
    for item in $(watcher RegisteredStatusNotifierItems); do
      [ "$(qdbus org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID "${item%%/*}")" = "$pid" ] &&
        echo "$item" && return 0
    done
    return 1
  }
  if ! wait_until 15 item_of_program; then
    fail "$program registered no StatusNotifierItem with Plasma's watcher: $(cat "$folder/$program.log")"
    kill "$pid"
    continue
  fi
  item=$(item_of_program)
  service=${item%%/*}
  object=/${item#*/}
  property() { qdbus "$service" "$object" "org.kde.StatusNotifierItem.$1"; }
  status=$(property Status)
  # An object path, which qdbus shows only literally.
  menu=$(qdbus --literal "$service" "$object" org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu |
    grep -oE '/[A-Za-z0-9_/]+' | tail -1)
  note "$program: item $item, title \"$(property Title)\", status $status, menu $menu"
  [ "$status" = Active ] || fail "$program's item is not active but \"$status\""
  [ -n "$menu" ] && qdbus "$service" "$menu" | grep -q 'com\.canonical\.dbusmenu\.GetLayout' ||
    fail "$program's item names no menu that Plasma can read (\"$menu\")"

  photograph "$folder/icon.png" || fail "Plasma's screen did not settle after $program started"
  if ! box=$(changed_box "$folder/before.png" "$folder/icon.png"); then
    fail "Plasma drew no icon for $program"
    kill "$pid"
    continue
  fi
  read -r w h x y <<<"$box"
  note "$program: Plasma's panel changed at ${w}x${h}+$x+$y"
  [ "$y" -ge "$panel_top" ] || fail "what changed when $program started is not in the panel: ${w}x${h}+$x+$y"
  # The new icon is the first in the tray; the icons after it moved along.
  DISPLAY="$output_display" xdotool mousemove $((x + h / 2)) $((y + h / 2))
  sleep 0.3
  DISPLAY="$output_display" xdotool click 3
  photograph "$folder/menu.png" || fail "Plasma's screen did not settle after the click on $program's icon"
  if box=$(changed_box "$folder/icon.png" "$folder/menu.png"); then
    read -r w h x y <<<"$box"
    note "$program: Plasma's menu at ${w}x${h}+$x+$y"
    [ "$h" -gt 60 ] && [ "$y" -lt "$panel_top" ] || fail "no menu above the panel after a click on $program's icon"
  else
    fail "nothing opened on a right click on $program's icon"
  fi
  if [ -n "$pictures" ]; then
    mkdir -p "$pictures"
    cp "$folder/menu.png" "$pictures/tray-plasma-$program.png" && note "screenshot: $pictures/tray-plasma-$program.png"
  fi
  # A click on the bare desktop closes the menu.
  DISPLAY="$output_display" xdotool mousemove 900 300 click 1
  kill "$pid"
  wait "$pid" 2>/dev/null
  gone() { ! watcher RegisteredStatusNotifierItems | grep -qF "$item"; }
  wait_until 10 gone || fail "$program's item stayed with Plasma's watcher after the program ended"
done
finish
