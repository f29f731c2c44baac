#!/bin/sh
# Mirrors that udev, hwdb and libinput cannot tell from their mouse, tried in the kernel-e2e guest
# (root, udevd running). The mice are real USB devices: the kernel's USB gadget (dummy_hcd with
# a HID function) plugs a HID mouse into the guest's own USB host, so udev sees ID_BUS=usb, a
# serial, by-id links and the rest, as for a mouse on a desktop. hwdb entries are installed for
# a mouse (DPI, click angle, click count) and a trackball; a first run without the mirror
# identity rule shows what a mirror lacks; then the rule and its helper are installed as the
# package installs them and `coastwheel --headless` runs under strace with two keyboards present. Then: the repeat count of a keyboard taken with --grab-device,
# and own mirrors skipped by a second program and by a restarted one.
#
# Prints one line per check and "N passed, N failed"; what it saw is kept in $E2E_OUT/identity.

set -u
cd "$(dirname "$0")" || exit 2
export PATH="/usr/local/bin:/usr/bin:/bin:$PATH"
out=${E2E_OUT:-/tmp}/identity
mkdir -p "$out"
# shellcheck source=tests/kernel/trial_checks.sh
. ./trial_checks.sh
same() { [ "$1" = "$2" ]; }
same_and_set() { [ -n "$1" ] && [ "$1" = "$2" ]; }
has_mirror() { [ -n "$(mirror_of "$1")" ]; }
no_mirror() { [ -z "$(mirror_of "$1")" ]; }
sysfs_of() { echo "/sys/class/input/${1##*/}/device"; }
property() { udevadm info --query=property --name="$1" | sed -n "s/^$2=//p"; }
# libinput list-devices' block for one node, without its Kernel line (the one that must differ).
libinput_block() { awk -v node="$1" 'BEGIN { RS = "" } $0 ~ ("Kernel: +" node "\n") { print }' "$2" | grep -v '^Kernel:'; }
# The degrees of one wheel click as libinput reports it for the node ("vert 20.00/120.0" → 20.00),
# while $2 makes the wheel turn one detent.
click_angle() {
  libinput debug-events --device "$1" > "$out/debug-events.tmp" 2>&1 &
  debug_pid=$!
  within 100 grep -q DEVICE_ADDED "$out/debug-events.tmp"
  sleep 0.5
  $2
  sleep 1
  kill "$debug_pid"
  wait "$debug_pid" 2>/dev/null
  sed -n 's/.*POINTER_SCROLL_WHEEL.*vert -\{0,1\}\([0-9.]*\)\/.*/\1/p' "$out/debug-events.tmp" | head -n 1
}
# Whether strace's log $1 shows an open of the node $2 (which must be known).
opened() { [ -n "$2" ] && grep -q "open.*\"$2\"" "$1"; }
not_opened() { [ -n "$2" ] && ! grep -q "open.*\"$2\"" "$1"; }
# What input devices there are, for the log.
list_devices() {
  for dir in /sys/class/input/input*; do
    echo "${dir##*/}: \"$(cat "$dir/name")\" phys \"$(cat "$dir/phys")\"" $(cd "$dir" && ls -d event* 2>/dev/null)
  done
}

# libinput's quirks, from its Debian package, where libinput reads them.
mkdir -p /usr/share/libinput
cp ./*.quirks /usr/share/libinput/

# --- hwdb entries, as a user or a distribution adds them --------------------------------------
# The guest carries the packages' database built, not its sources: the database compiled here,
# which udev reads before that one, holds these entries alone.
mkdir -p /etc/udev/hwdb.d
cat > /etc/udev/hwdb.d/90-coastwheel-trial.hwdb <<'EOF'
mouse:usb:v1d50p61a0:name:Acme Trial Mouse:*
 MOUSE_DPI=1600@1000
 MOUSE_WHEEL_CLICK_ANGLE=20
 MOUSE_WHEEL_CLICK_COUNT=18

mouse:usb:v1d50p61a1:name:Acme Trial Ball:*
 ID_INPUT_TRACKBALL=1
 MOUSE_DPI=400@125
EOF
systemd-hwdb update > "$out/hwdb-update.txt" 2>&1
check "hwdb entries compiled" test -s /etc/udev/hwdb.bin

# --- a USB HID mouse on the guest's own USB bus -----------------------------------------------
mount -t configfs none /sys/kernel/config 2>/dev/null
gadget=/sys/kernel/config/usb_gadget/trial
udc=$(ls /sys/class/udc | head -n 1)
check "a USB device controller (dummy_hcd) is there" test -n "$udc"
mkdir -p "$gadget/strings/0x409" "$gadget/configs/c.1/strings/0x409" "$gadget/functions/hid.usb0"
echo 0x1d50 > "$gadget/idVendor"
echo Acme > "$gadget/strings/0x409/manufacturer"
echo 2 > "$gadget/functions/hid.usb0/protocol"
echo 1 > "$gadget/functions/hid.usb0/subclass"
echo 4 > "$gadget/functions/hid.usb0/report_length"
# Three buttons, X, Y and a wheel, one byte each.
printf '\005\001\011\002\241\001\011\001\241\000\005\011\031\001\051\003\025\000\045\001\225\003\165\001\201\002\225\001\165\005\201\003\005\001\011\060\011\061\011\070\025\201\045\177\165\010\225\003\201\006\300\300' \
  > "$gadget/functions/hid.usb0/report_desc"
ln -s "$gadget/functions/hid.usb0" "$gadget/configs/c.1/" 2>/dev/null
plug() { # PRODUCT_ID PRODUCT SERIAL
  echo "$1" > "$gadget/idProduct"
  echo "$2" > "$gadget/strings/0x409/product"
  echo "$3" > "$gadget/strings/0x409/serialnumber"
  echo "$udc" > "$gadget/UDC"
}
unplug() { echo "" > "$gadget/UDC"; udevadm settle; }
wheel_up() { printf '\000\000\000\001' > /dev/hidg0; }
usb_source() { node_of "$1" 'usb-*'; }
has_usb_source() { [ -n "$(usb_source "$1")" ]; }

# Keyboards: the guest's own AT keyboard and a uinput one with a wheel whose held keys repeat.
rm -f /tmp/identity-nodes /tmp/identity-commands
mkfifo /tmp/identity-commands
./identity_trial_devices /tmp/identity-nodes < /tmp/identity-commands 2> "$out/identity_trial_devices.stderr" &
devices_pid=$!
exec 3> /tmp/identity-commands
within 100 grep -q '^ready$' /tmp/identity-nodes
at_keyboard=$(node_of "AT Translated Set 2 keyboard" '*')
trial_keyboard=$(sed -n 's/^keyboard //p' /tmp/identity-nodes)
check "two keyboards are present" test -n "$at_keyboard" -a -n "$trial_keyboard"
udevadm settle

start() { # LOG PROGRAM ARGUMENTS...: the program as root, its opens traced
  log=$1
  shift
  rm -f "$out/$log.pid"
  # The shell leaves its pid and becomes the program, so that the program itself can be stopped.
  # shellcheck disable=SC2016
  strace -f -qq -e trace=open,openat -o "$out/$log.strace" sh -c 'echo $$ > "$0.pid"; exec "$@"' "$out/$log" "$@" \
    2> "$out/$log.stderr" &
  tracer_pid=$!
  within 50 test -s "$out/$log.pid"
  started_pid=$(cat "$out/$log.pid")
}
stop() { # PID TRACER: SIGTERM to the program, then strace ends with it and its log is whole
  kill "$1"
  wait "$2" 2>/dev/null
}

# --- without the rule: what the mirror lacks ----------------------------------------------------
plug 0x61a0 "Trial Mouse" MOUSE0001
within 100 has_usb_source "Acme Trial Mouse"
udevadm settle
control_source=$(usb_source "Acme Trial Mouse")
start control ./coastwheel --headless --set invertscrolling=false --set useinertialscrolling=false
control_pid=$started_pid
control_tracer=$tracer_pid
within 300 has_mirror "Acme Trial Mouse"
udevadm settle
control_mirror=$(mirror_of "Acme Trial Mouse")
udevadm info --name="$control_mirror" > "$out/control-mirror.udev" 2>&1
control_angle=$(click_angle "$control_mirror" wheel_up)
echo "INFO without the rule the mirror has ID_BUS \"$(property "$control_mirror" ID_BUS)\", MOUSE_WHEEL_CLICK_ANGLE \"$(property "$control_mirror" MOUSE_WHEEL_CLICK_ANGLE)\", libinput's click angle $control_angle (the source's hwdb entry: 20)"
check "without the rule the mirror has no ID_BUS and no hwdb entry (what the rule is for)" \
  sh -c "[ -n '$control_mirror' ] && [ -z '$(property "$control_mirror" ID_BUS)' ] && [ -z '$(property "$control_mirror" MOUSE_WHEEL_CLICK_ANGLE)' ]"
# udev may still be working on the source's event node after the settle (the node appears before
# its uevent is queued on a busy guest): its properties are waited for, not read once.
property_is() { [ "$(property "$1" "$2")" = "$3" ]; }
# On an emulated guest beside another one, udev has been seen to leave the node without it even
# after 5 s: it is asked once more then, as `udevadm trigger` after an hwdb change would.
if ! within 100 property_is "$control_source" MOUSE_WHEEL_CLICK_ANGLE 20; then
  echo "INFO the source's hwdb entry was not on its node after 10 s: udev is asked again"
  udevadm trigger --action=change "$control_source"
  udevadm settle
fi
check "the mouse's hwdb entry applies to the source itself" within 50 property_is "$control_source" MOUSE_WHEEL_CLICK_ANGLE 20
stop "$control_pid" "$control_tracer"
unplug

# --- the rule and its helper where the package puts them -------------------------------------
install -m 644 81-coastwheel-mirror.rules /usr/lib/udev/rules.d/81-coastwheel-mirror.rules
install -m 755 coastwheel-mirror-identity /usr/lib/udev/coastwheel-mirror-identity
udevadm control --reload

# One device after the other: the gadget has one controller to plug into.
try_device() { # LABEL PRODUCT_ID PRODUCT SERIAL
  label=$1
  name="Acme $3"
  plug "$2" "$3" "$4"
  within 100 has_usb_source "$name"
  udevadm settle
  source=$(usb_source "$name")
  check "$label: the USB source is there with ID_BUS=usb" same "$(property "$source" ID_BUS)" usb
  udevadm info --name="$source" > "$out/$label-source.udev"
  source_angle=$(click_angle "$source" wheel_up)

  start "$label" ./coastwheel --headless --set invertscrolling=false --set useinertialscrolling=false
  coastwheel_pid=$started_pid
  coastwheel_tracer=$tracer_pid
  within 300 has_mirror "$name"
  udevadm settle
  list_devices > "$out/$label-devices.txt"
  mirror=$(mirror_of "$name")
  check "$label: a mirror with the source's name appears" test -n "$mirror"
  udevadm info --name="$mirror" > "$out/$label-mirror.udev"
  source_sys=$(sysfs_of "$source")
  mirror_sys=$(sysfs_of "$mirror")
  check "$label: mirror phys is coastwheel/ and the source's phys" \
    same "$(cat "$mirror_sys/phys")" "coastwheel/$(cat "$source_sys/phys")"
  echo "INFO $label: uniq of the source \"$(cat "$source_sys/uniq")\", of the mirror \"$(cat "$mirror_sys/uniq")\" (uinput cannot set it)"
  for key in ID_BUS ID_VENDOR_ID ID_MODEL_ID ID_SERIAL ID_SERIAL_SHORT ID_USB_DRIVER ID_INPUT_MOUSE LIBINPUT_DEVICE_GROUP $5; do
    check "$label: udevadm info of the mirror has the source's $key ($(property "$source" "$key"))" \
      same_and_set "$(property "$mirror" "$key")" "$(property "$source" "$key")"
  done
  for entry in $6; do
    check "$label: the mirror has the hwdb entry's $entry" sh -c "udevadm info --query=property --name=$mirror | grep -qx '$entry'"
  done
  libinput list-devices > "$out/$label-list-devices.txt" 2>&1
  libinput_block "$source" "$out/$label-list-devices.txt" > "$out/$label-source.libinput"
  libinput_block "$mirror" "$out/$label-list-devices.txt" > "$out/$label-mirror.libinput"
  check "$label: libinput lists the mirror as it lists the source" \
    sh -c "[ -s '$out/$label-source.libinput' ] && cmp -s '$out/$label-source.libinput' '$out/$label-mirror.libinput'"
  for line in "Scroll methods" Rotation Group; do
    check "$label: libinput's $line: $(grep "^$line" "$out/$label-mirror.libinput" | tr -s ' ')" \
      same "$(grep "^$line" "$out/$label-mirror.libinput")" "$(grep "^$line" "$out/$label-source.libinput")"
  done
  mirror_angle=$(click_angle "$mirror" wheel_up)
  check "$label: libinput's click angle of the mirror ($mirror_angle) is the source's ($source_angle)" \
    sh -c "[ -n '$source_angle' ] && [ '$source_angle' = '$mirror_angle' ]"
  [ -n "$7" ] && check "$label: the click angle is the hwdb entry's" same "$mirror_angle" "$7"
}

try_device mouse 0x61a0 "Trial Mouse" MOUSE0001 "MOUSE_DPI MOUSE_WHEEL_CLICK_ANGLE MOUSE_WHEEL_CLICK_COUNT" \
  "MOUSE_DPI=1600@1000 MOUSE_WHEEL_CLICK_ANGLE=20 MOUSE_WHEEL_CLICK_COUNT=18" 20.00
mouse_strace="$out/mouse.strace"
check "root: the source mouse was opened (strace sees opens)" opened "$mouse_strace" "$source"
check "root: the AT keyboard's node was never opened" not_opened "$mouse_strace" "$at_keyboard"
check "root: the trial keyboard's node was never opened" not_opened "$mouse_strace" "$trial_keyboard"
check "root: its own mirror's node was never opened" not_opened "$mouse_strace" "$mirror"

# A second program while the first holds the mouse: the mirror has the mouse's name, and is
# still never opened.
start standard ./coastwheel-standard --headless
standard_pid=$started_pid
standard_tracer=$tracer_pid
sleep 3
stop "$standard_pid" "$standard_tracer"
check "a second program leaves the mirror with the same name unopened" not_opened "$out/standard.strace" "$mirror"
check "and it saw the mouse held by the first" grep -q "held by another program" "$out/standard.stderr"
stop "$coastwheel_pid" "$coastwheel_tracer"
within 50 no_mirror "Acme Trial Mouse"
# A restart: the new program makes a new mirror and does not take it for a mouse.
start restart ./coastwheel --headless --set invertscrolling=false --set useinertialscrolling=false
restart_pid=$started_pid
restart_tracer=$tracer_pid
within 300 has_mirror "Acme Trial Mouse"
sleep 1
restarted_mirror=$(mirror_of "Acme Trial Mouse")
check "after a restart the new mirror is there" test -n "$restarted_mirror"
check "and the restarted program never opened it" not_opened "$out/restart.strace" "$restarted_mirror"
check "and it has one mirror of the mouse, not a mirror of the mirror" same "$(mirror_of "Acme Trial Mouse" | wc -l)" 1
stop "$restart_pid" "$restart_tracer"
unplug

try_device trackball 0x61a1 "Trial Ball" BALL0001 "ID_INPUT_TRACKBALL MOUSE_DPI" "ID_INPUT_TRACKBALL=1 MOUSE_DPI=400@125" ""
check "trackball: libinput offers rotation on the mirror" sh -c "grep '^Rotation' '$out/trackball-mirror.libinput' | grep -qv 'n/a'"
stop "$coastwheel_pid" "$coastwheel_tracer"
unplug

# --- the repeat count of a keyboard taken with --grab-device -----------------------------------
repeats() { # NODE: the key repeats (value 2) seen on the node while a key is held for 1.2 s
  evtest "$1" > "$out/evtest.tmp" 2>&1 &
  evtest_pid=$!
  within 50 grep -q '^Testing' "$out/evtest.tmp"
  echo hold >&3
  sleep 1.8
  kill -KILL "$evtest_pid"
  wait "$evtest_pid" 2>/dev/null
  # Counted only: what the key was is not kept.
  grep -c 'value 2$' "$out/evtest.tmp"
  rm -f "$out/evtest.tmp"
}
source_repeats=$(repeats "$trial_keyboard")
start grab ./coastwheel --headless --grab-device "Trial Keyboard"
grab_pid=$started_pid
grab_tracer=$tracer_pid
within 300 has_mirror "Trial Keyboard"
sleep 0.5
keyboard_mirror=$(mirror_of "Trial Keyboard")
check "--grab-device takes the trial keyboard" test -n "$keyboard_mirror"
mirror_repeats=$(repeats "$keyboard_mirror")
check "the AT keyboard, not named, was still never opened" not_opened "$out/grab.strace" "$at_keyboard"
stop "$grab_pid" "$grab_tracer"
within 50 no_mirror "Trial Keyboard"
source_again=$(repeats "$trial_keyboard")
echo "INFO repeats of a 1.2 s press: source $source_repeats, mirror $mirror_repeats, source again $source_again"
# The holds are one after the other, so the kernel's repeat timer under emulation gives each a
# count of its own (24 and 24 on a quiet machine, one or two fewer beside another guest). The
# mirror's is the source's, within that spread, and never the double that the kernel's own
# repeat on the mirror made (48 to 52).
low=$source_repeats
high=$source_again
[ "$low" -gt "$high" ] && { low=$source_again; high=$source_repeats; }
check "the grabbed keyboard's mirror repeats as the source does (source $source_repeats and $source_again, mirror $mirror_repeats)" \
  sh -c "[ '$low' -ge 20 ] && [ '$mirror_repeats' -ge \$(( $low - 2 )) ] && [ '$mirror_repeats' -le \$(( $high + 2 )) ]"

exec 3>&-
wait "$devices_pid" 2>/dev/null
checks_summary
