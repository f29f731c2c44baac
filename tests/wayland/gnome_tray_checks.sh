# The tray icons of the three programs in GNOME Shell's top bar, through the AppIndicator
# extension, and their menus; sourced by gnome_session_test.sh, whose evaluate, coastwheel's
# session and helpers it uses.

# "id|title|visible|items" of each AppIndicator icon, one a line; items are the labels of the
# menu's shown entries joined with "/" (a separator's is empty).
tray_icons() {
  evaluate 'Object.entries(Main.panel.statusArea).filter(([key, icon]) => key.startsWith("appindicator-") && icon && icon._indicator)
      .map(([key, icon]) => [icon._indicator.id, icon._indicator.title, icon.visible,
        icon.menu._getMenuItems().filter(item => item.visible).map(item => item.label ? item.label.text : "")
          .join("/")].join("|")).join(";")' |
    sed -n "s/^(true, '\"\(.*\)\"')\$/\1/p" | tr ';' '\n'
}

# open_tray_menu ID: opens the menu of the icon whose id is ID, as a click on it would.
open_tray_menu() {
  evaluate "Object.values(Main.panel.statusArea).find(icon => icon && icon._indicator && icon._indicator.id === '$1').menu.open()" >/dev/null
}
close_tray_menus() {
  evaluate 'Object.values(Main.panel.statusArea).forEach(icon => { if (icon && icon._indicator) icon.menu.close(); })' >/dev/null
}

# check_gnome_trays BUILD FOLDER: starts each program, waits for its icon with a menu, opens the
# menu and photographs the screen into FOLDER/tray-gnome-PROGRAM.png.
check_gnome_trays() {
  local build=$1 out=$2 program pid line
  mkdir -p "$out"
  for program in coastwheel coastwheel-standard coastwheel-basic; do
    env "${session[@]}" DISPLAY="$display" XAUTHORITY="$xauthority" "$build/builds/$program" >"$folder/$program.log" 2>&1 &
    pid=$!
    pids+=($pid)
    # The icon is the program's (its StatusNotifierItem id), shown, with a menu.
    icon_with_menu() { tray_icons | grep -q "^$program|.*|true|.\+"; }
    if ! wait_until 20 icon_with_menu; then
      fail "$program: no icon with a menu in the top bar: $(tray_icons); its output: $(cat "$folder/$program.log")"
      kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
      continue
    fi
    line=$(tray_icons | grep "^$program|" | head -1)
    note "$program's icon: $line"
    # As on every StatusNotifier tray: the basic program's settings as entries and submenus, the
    # others' behind Settings…; the non-ASCII ellipsis comes through gdbus as one character.
    local name=${program^} expected
    case $program in
      coastwheel-basic) expected="Invert scrolling/Momentum//Start at login/Deceleration/Pixels per wheel notch//Settings?/About $name/Quit $name" ;;
      *) expected="Invert scrolling/Momentum//Start at login/Hide tray icon//Settings?/About $name/Quit $name" ;;
    esac
    [[ ${line##*|} == $expected ]] || fail "$program's menu: ${line##*|} (expected $expected)"
    open_tray_menu "${line%%|*}"
    sleep 1
    if "$build/tests/wayland/shell_screenshot" "$folder/tray.png" && cp "$folder/tray.png" "$out/tray-gnome-$program.png"; then
      note "screenshot: $out/tray-gnome-$program.png"
    else
      fail "no screenshot of $program's tray menu"
    fi
    close_tray_menus
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    gone() { [ -z "$(tray_icons)" ]; }
    wait_until 10 gone || fail "$program's icon stayed after it ended: $(tray_icons)"
  done
}
