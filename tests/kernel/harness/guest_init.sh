#!/bin/busybox sh
# shellcheck shell=dash
# PID 1 of the kernel-test guest (see tests/kernel/README.md). Mounts what a test needs, loads
# the input modules, starts udevd, runs the one test the kernel command line names
# (coastwheel.test=NAME, coastwheel.timeout=SECONDS) from /tests with the arguments its line
# in /tests/.arguments gives, and powers off. The host
# reads three serial lines: ttyS0 the console, ttyS1 the result lines, ttyS2 the test's output
# folder as base64 tar.
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sysfs /sys
/bin/busybox mount -t devtmpfs devtmpfs /dev
/bin/busybox --install -s
export PATH=/tests:/usr/local/bin:/usr/sbin:/usr/bin HOME=/root TERM=dumb
exec 0</dev/console 1>/dev/console 2>&1
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /run/user/0 && chmod 700 /run/user/0
export XDG_RUNTIME_DIR=/run/user/0 E2E_OUT=/out

result() { echo "$*" > /dev/ttyS1; }
now() { cut -d' ' -f1 /proc/uptime; }
finish() {
  if [ -n "$(ls -A /out)" ]; then
    stty -F /dev/ttyS2 raw -echo 2>/dev/null
    tar -C /out -cf - . | base64 > /dev/ttyS2
  fi
  result "GUEST-DONE uptime=$(now)"
  sync
  poweroff -f
  sleep 2
  echo o > /proc/sysrq-trigger
}

test_name=""
test_timeout=120
for word in $(cat /proc/cmdline); do
  case "$word" in
    coastwheel.test=*) test_name=${word#coastwheel.test=} ;;
    coastwheel.timeout=*) test_timeout=${word#coastwheel.timeout=} ;;
  esac
done
result "GUEST-BOOTED uptime=$(now)"

while read -r module; do
  insmod "$module" || { result "GUEST-SETUP-FAILED insmod $module"; finish; }
done < /etc/guest/modules

# udevd from the Debian package's own files (the initramfs holds no other rules), so devices
# get their udev properties and tags as on a desktop and hot-plug reaches udev monitors.
/lib/systemd/systemd-udevd --daemon && udevadm trigger --action=add && udevadm settle -t 30 \
  || { result "GUEST-SETUP-FAILED udevd"; finish; }
echo "=== guest: udevd running (uptime $(now) s)"

if [ -z "$test_name" ] || [ ! -x "/tests/$test_name" ]; then
  result "GUEST-SETUP-FAILED no test /tests/$test_name"
  finish
fi
echo "=== guest: running $test_name (uptime $(now) s, at most $test_timeout s)"
start=$(now)
cd /tests || { result "GUEST-SETUP-FAILED cd /tests"; finish; }
arguments=$(awk -v name="$test_name" '$1 == name { $1 = ""; print; exit }' .arguments 2>/dev/null)
# shellcheck disable=SC2086 # the arguments are words, split on purpose
timeout -s KILL "$test_timeout" "./$test_name" $arguments
status=$?
[ "$status" = 137 ] && echo "=== guest: $test_name killed after $test_timeout s"
echo "=== guest: $test_name exited $status"
result "GUEST-RESULT $test_name status=$status start=$start end=$(now)"
finish
