# Starts KWin (5.27 or 6) headless for a compositor test and runs the test again inside KWin's
# session. KWin draws its output into a window on an Xvfb screen of its own (its nested X11
# back end), and pictures are taken of that screen: KWin's own screenshot interface needs
# OpenGL compositing, which KWin 6 does only on a GPU's render node (where there is none it
# composites with QPainter), while the X11 back end shows the same workspace either way. The
# installed kwin_wayland carries a file capability that a container may refuse, so a copy of it
# runs. Sourced after session_checks.sh.

# Qt 6 names its D-Bus tool qdbus6 (Debian 13), Qt 5 qdbus (Debian 12).
qdbus_program() { type -P qdbus6 || type -P qdbus; }
qdbus() { "$(qdbus_program)" "$@"; }

# run_in_kwin_session TEST BUILD_DIR PICTURES SECONDS [NAME=VALUE...]: starts KWin with TEST as
# its session's program, in a clean environment with the NAME=VALUEs added; exits with TEST's
# result. Inside, TEST finds COASTWHEEL_INSIDE_SESSION (a private folder, where it writes its
# log to inside.log and its status to result), COASTWHEEL_BUILD, COASTWHEEL_PICTURES and
# COASTWHEEL_OUTPUT_DISPLAY (the Xvfb screen that shows KWin's output).
run_in_kwin_session() {
  local test=$1 build pictures=$3 seconds=$4
  build=$(cd "$2" && pwd)
  shift 4
  command -v kwin_wayland >/dev/null || skip "kwin_wayland is not installed (Debian package kwin-wayland)"
  command -v Xwayland >/dev/null || skip "Xwayland is not installed (Debian package xwayland)"
  qdbus_program >/dev/null || skip "neither qdbus6 nor qdbus is installed (Debian package qdbus-qt6 or qdbus-qt5)"
  command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (Debian package dbus-daemon)"
  command -v Xvfb >/dev/null || skip "Xvfb is not installed (Debian package xvfb)"
  [ -z "$pictures" ] || command -v import >/dev/null || skip "import is not installed (Debian package imagemagick)"
  # XWayland's socket folder is made at boot (tmpfiles.d/x11.conf), so a fresh root or a
  # container may lack it; KWin then starts no XWayland.
  if [ ! -d /tmp/.X11-unix ] && ! mkdir -m 1777 /tmp/.X11-unix; then
    echo "FAIL: /tmp/.X11-unix does not exist and cannot be made, so KWin cannot start XWayland"
    exit 1
  fi
  folder=$(mktemp -d)
  xvfb=
  trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null; rm -rf "$folder"' EXIT
  mkdir -m 700 "$folder/runtime"
  cp "$(command -v kwin_wayland)" "$folder/kwin_wayland"
  # Xvfb picks a free display and tells its number on the fd.
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>"$folder/xvfb.log")
  xvfb=$!
  local number
  read -r -t 10 number <&3 || { cat "$folder/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
  # The tests' pointer mover reaches KWin's fake input without being on KWin's list of
  # trusted programs.
  env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$folder" XDG_RUNTIME_DIR="$folder/runtime" XDG_CONFIG_HOME="$folder/config" \
    DISPLAY=":$number" COASTWHEEL_OUTPUT_DISPLAY=":$number" \
    COASTWHEEL_INSIDE_SESSION="$folder" COASTWHEEL_BUILD="$build" COASTWHEEL_PICTURES="$pictures" \
    KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 "$@" \
    timeout "$seconds" dbus-run-session -- "$folder/kwin_wayland" --x11-display ":$number" --width 1280 --height 800 \
    --xwayland --no-lockscreen --exit-with-session "$test" >"$folder/kwin.log" 2>&1
  cat "$folder/inside.log" 2>/dev/null
  if [ ! -s "$folder/result" ]; then
    tail -30 "$folder/kwin.log"
    echo "FAIL: the checks inside KWin's session did not finish"
    exit 1
  fi
  exit "$(cat "$folder/result")"
}

# enter_kwin_session: inside KWin's session, what run_in_kwin_session handed over (folder,
# build, pictures, output_display), the log going to inside.log and the status, whatever ends
# the test, to result; the processes in pids are ended first.
enter_kwin_session() {
  folder=$COASTWHEEL_INSIDE_SESSION
  build=$COASTWHEEL_BUILD
  pictures=$COASTWHEEL_PICTURES
  output_display=$COASTWHEEL_OUTPUT_DISPLAY
  exec >"$folder/inside.log" 2>&1
  pids=()
  trap leave_kwin_session EXIT
}
leave_kwin_session() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  echo "$status" >"$folder/result"
}
