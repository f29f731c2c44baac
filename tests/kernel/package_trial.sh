#!/bin/sh
# A new user's first hour with the Debian packages, in a fresh Debian system on the guest's
# disk (/dev/vda: tests/package/install_remove_test.sh makes it, with what the packages need
# installed, udev, and the built .deb files in /debs): the packages installed with apt from
# the files as the README says, `coastwheel --doctor --headless` at each step, `--headless`
# with a mouse, the doctor while it runs, a second start, and the removal.
#
# The Debian system runs in a chroot on the guest's kernel, with its own udevd (the
# initramfs's is stopped), so the packages' rules are the ones udev reads. As root, as a
# headless set-up without a desktop or a session bus is.
#
# Prints one line per check and "N passed, N failed"; what it saw is kept in $E2E_OUT/package.

set -u
cd "$(dirname "$0")" || exit 2
out=${E2E_OUT:-/tmp}/package
mkdir -p "$out"
# shellcheck source=tests/kernel/trial_checks.sh
. ./trial_checks.sh
contains() { grep -q -- "$2" "$1"; }
# lacks FILE GREP_ARGUMENTS...
lacks() {
  lacks_file=$1
  shift
  ! grep -q "$@" "$lacks_file"
}
mirror_gone() { [ -z "$(mirror_of "Trial Mouse")" ]; }

system=/mnt/debian
mkdir -p "$system"
mount -t ext4 /dev/vda "$system" || { echo "FAIL no Debian system on /dev/vda"; exit 1; }
for place in proc sys dev dev/pts; do mount --bind "/$place" "$system/$place"; done
mount -t tmpfs -o mode=755 tmpfs "$system/run"
mount -t tmpfs tmpfs "$system/tmp"
# A command in the Debian system, with the environment of a fresh login as root (no desktop,
# no session bus).
in_debian() {
  chroot "$system" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
# The doctor as the README has a headless user run it, as root; its output in $out/NAME, its
# status in $out/NAME.status.
doctor() {
  in_debian coastwheel --doctor --headless > "$out/$1" 2>&1
  echo $? > "$out/$1.status"
}
# The same as a user logged in without a seat (there is no logind here): what the rules give
# the user at a seat never reaches it.
user_doctor() {
  chroot "$system" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/trial LANG=C.UTF-8 \
    setpriv --reuid=trial --regid=trial --clear-groups coastwheel --doctor --headless > "$out/$1" 2>&1
  echo $? > "$out/$1.status"
}
status_of() { cat "$out/$1.status"; }

# The Debian system's udevd instead of the initramfs's: the rules the packages install are read.
udevadm control --exit
in_debian /lib/systemd/systemd-udevd --daemon > "$out/udevd.txt" 2>&1
in_debian udevadm trigger --action=add && in_debian udevadm settle -t 30
check "the Debian system's udevd runs" in_debian udevadm control --ping

# Everything but the package manager's records, caches and logs, as install_remove_test.sh compares.
snapshot() {
  in_debian find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /debs \
    -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log -o -path /root \) -prune \
    -o -printf '%p %y %m\n' | LC_ALL=C sort
}
in_debian useradd --create-home trial
snapshot > "$out/before.txt"

# --- the mouse is plugged in before anything is installed ----------------------------------
rm -f /tmp/trial-nodes /tmp/trial-commands
mkfifo /tmp/trial-commands
./trial_devices /tmp/trial-nodes < /tmp/trial-commands 2> "$out/trial_devices.stderr" &
devices_pid=$!
exec 3> /tmp/trial-commands
within 100 grep -qs ready /tmp/trial-nodes
in_debian udevadm settle -t 30
mouse=$(sed -n 's/^mouse //p' /tmp/trial-nodes)

# --- step 1: the main package alone -----------------------------------------------------------
in_debian sh -c 'cd /debs && apt-get install -y -q ./coastwheel_*.deb' > "$out/install-main.txt" 2>&1
check "apt installs coastwheel from its file, offline" in_debian dpkg-query -W coastwheel
check "  its README is where the pointers say" test -f "$system/usr/share/doc/coastwheel/README.md"
user_doctor doctor-1-main.txt
check "the user's doctor without the uinput grant fails (status 1)" test "$(status_of doctor-1-main.txt)" = 1
check "  and names the grant's file to install" contains "$out/doctor-1-main.txt" "fix: sudo apt install ./coastwheel-uinput-access_\*.deb"
check "  finds the udev rule the package installed" contains "$out/doctor-1-main.txt" "^ok    udev rule: installed"
check "  says the rule's access cannot reach a session without logind" contains "$out/doctor-1-main.txt" "logind is not running here"
check "  with no display, Qt or tray check" lacks "$out/doctor-1-main.txt" -e "display:" -e "Qt module" -e "tray:"

# --- step 2: the uinput grant -------------------------------------------------------------------
in_debian sh -c 'cd /debs && apt-get install -y -q ./coastwheel-uinput-access_*.deb' > "$out/install-access.txt" 2>&1
check "apt installs coastwheel-uinput-access from its file" in_debian dpkg-query -W coastwheel-uinput-access
check "  which loads uinput at every start" grep -qx uinput "$system/usr/lib/modules-load.d/coastwheel-uinput.conf"
user_doctor doctor-2-user.txt
check "the user's doctor finds the grant" contains "$out/doctor-2-user.txt" "^ok    uinput access: installed"
check "  asks for it no more, nor for a log-out that cannot help" \
  lacks "$out/doctor-2-user.txt" -e "apt install ./coastwheel-uinput-access" -e "log out"
doctor doctor-2-access.txt
check "root's doctor finds the grant" contains "$out/doctor-2-access.txt" "^ok    uinput access: installed"
check "  the mouse, readable" contains "$out/doctor-2-access.txt" "^ok    pointer devices: .* found, all readable"
check "  and passes the headless set-up (status 0)" test "$(status_of doctor-2-access.txt)" = 0
check "  asking nothing it does not need: no log-out, no file to make" \
  lacks "$out/doctor-2-access.txt" -e "log out" -e "modules-load.d/coastwheel.conf" -e "tee /etc"

# --- step 3: the first start ------------------------------------------------------------------
in_debian coastwheel --headless > "$out/headless.stdout" 2> "$out/headless.stderr" &
headless_pid=$!
mouse_node=${mouse##*/}
check "--headless says it takes the mouse, with its mirror" \
  within 150 grep -qE "^taking \"Trial Mouse\" \($mouse_node\) — mirror event[0-9]+\$" "$out/headless.stdout"
check "  and, once, that it is ready" within 50 test "$(grep -c 'Coastwheel is ready: ' "$out/headless.stdout")" = 1
mirror=$(mirror_of "Trial Mouse")
check "  the mirror it names is there" grep -q "mirror ${mirror##*/}\$" "$out/headless.stdout"
# The job is a subshell around chroot: the program's own pid is looked up (one runs).
pid=$(pidof coastwheel)

# --- step 4: the doctor while it runs -------------------------------------------------------------
doctor doctor-3-running.txt
check "the doctor says Coastwheel is running, with its pid" contains "$out/doctor-3-running.txt" "^ok    running: Coastwheel is running (pid $pid) and holds these devices:"
check "  and holds the mouse" contains "$out/doctor-3-running.txt" "$mouse \"Trial Mouse\", mirrored as $mirror"
check "  with no FAIL and no program to stop" lacks "$out/doctor-3-running.txt" -e "^FAIL" -e "kill $pid"
check "  status 0" test "$(status_of doctor-3-running.txt)" = 0

# --- step 5: a second start -------------------------------------------------------------------------
in_debian coastwheel --headless > "$out/second.stdout" 2> "$out/second.stderr"
check "a second --headless ends with status 1" test $? = 1
check "  saying the first runs, with its pid" contains "$out/second.stderr" "Coastwheel is already running (pid $pid)"
check "  and takes nothing" lacks "$out/second.stdout" "taking"

kill -TERM "$pid"
wait "$headless_pid"
check "SIGTERM ends the first with status 0" test $? = 0
check "  and its mirror goes" within 30 mirror_gone
exec 3>&-
wait "$devices_pid"

# --- step 6: removal --------------------------------------------------------------------------
in_debian apt-get remove -y -q coastwheel coastwheel-uinput-access > "$out/remove.txt" 2>&1
check "apt removes both" sh -c "! chroot $system dpkg-query -W -f='\${db:Status-Abbrev}' coastwheel | grep -q '^ii'"
snapshot > "$out/after.txt"
check "the removal leaves nothing the packages or their advice made" diff "$out/before.txt" "$out/after.txt"

for file in doctor-1-main.txt doctor-2-user.txt doctor-2-access.txt doctor-3-running.txt headless.stdout headless.stderr; do
  echo "== $file"
  cat "$out/$file"
done
in_debian udevadm control --exit
checks_summary
