# Shared by the sway tests: sway refuses to run as root, so it runs as an unprivileged user that
# the test makes, in a folder of its own where the programs it starts are copied. Sourced after
# session_checks.sh; the test sets `build` first.

# sway_setup USER: makes USER where it is missing and the test's folder (`folder`, with the
# user's XDG_RUNTIME_DIR `runtime` in it), ended with everything started and kept in `pids`.
sway_setup() {
  user=$1
  id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user" ||
    skip "cannot make the user $user"
  # sway's XWayland runs as that user and makes /tmp/.X11-unix where it is missing (a fresh root
  # or container): owned by that user, it would then be refused by every other X server that
  # root starts (GNOME Shell's and KWin's XWayland check its owner). It is made as a booted
  # system has it, and put right where an earlier run left it as that user's.
  if [ ! -e /tmp/.X11-unix ]; then
    install -d -m 1777 -o root -g root /tmp/.X11-unix
  elif [ "$(stat -c %U /tmp/.X11-unix)" = "$user" ]; then
    chown root:root /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
  fi
  folder=$(mktemp -d)
  pids=()
  trap sway_cleanup EXIT
  chmod 755 "$folder"
  runtime=$folder/runtime
  mkdir -m 700 "$runtime" && chown "$user" "$runtime"
}

sway_cleanup() {
  # A process that leads a group of its own (setsid) is ended with everything it started.
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  # What sway's XWayland leaves behind when sway is ended.
  find /tmp/.X11-unix -maxdepth 1 -user "$user" -name 'X*' -delete 2>/dev/null
  find /tmp -maxdepth 1 -user "$user" -name '.X*-lock' -delete 2>/dev/null
  rm -rf "$folder"
}

# copy_programs PROGRAM...: each PROGRAM of the build (a path in it) into the folder.
copy_programs() {
  local program
  for program in "$@"; do
    install -m 755 "$build/$program" "$folder/"
  done
}

# copy_desktop_program: the desktop program as bin/coastwheel, which finds its Qt module at
# ../lib/coastwheel from its own folder.
copy_desktop_program() {
  install -D -m 755 "$build/builds/coastwheel" "$folder/bin/coastwheel"
  install -D -m 644 "$build/lib/coastwheel/coastwheel-qt.so" "$folder/lib/coastwheel/coastwheel-qt.so"
}

as_user() {
  setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$folder" XDG_RUNTIME_DIR="$runtime" "$@"
}

# spawn [--group] LOG COMMAND...: COMMAND as the user in the background (with --group in a
# process group of its own), its pid kept for the end.
spawn() {
  local group=
  [ "$1" = --group ] && group=setsid && shift
  local log=$1
  shift
  $group setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$folder" XDG_RUNTIME_DIR="$runtime" "$@" >"$log" 2>&1 &
  pids+=($!)
}

# start_sway [--group] [ENV|WRAPPER...]: headless sway with the folder's sway.conf, started by
# spawn through ENV and WRAPPER; sets `sock` (its IPC socket), `session` (what a client in it is
# given) and swaymsg, or ends the test where sway does not start.
start_sway() {
  local group=()
  [ "${1:-}" = --group ] && group=(--group) && shift
  spawn "${group[@]}" "$folder/sway.log" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    "$@" sway -c "$folder/sway.conf"
  wait_until 10 socket_of_sway || { cat "$folder/sway.log"; fail "sway did not start"; finish; }
  sock=$(socket_of_sway)
  session=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$sock")
}
socket_of_sway() { ls "$runtime"/sway-ipc.*.sock; }
swaymsg() { as_user "${session[@]}" swaymsg "$@"; }
