#!/bin/sh
# Mirrors that udev, hwdb and libinput cannot tell from their mouse, tried in the kernel-e2e guest
# (root, udevd running). The mice are real USB devices: the kernel's USB gadget (dummy_hcd with
# a HID function) plugs a HID mouse into the guest's own USB host, so udev sees ID_BUS=usb, a
# serial, by-id links and the rest, as for a mouse on a desktop. hwdb entries are installed for
# a mouse (DPI, click angle, click count) and a trackball; a first run without the mirror
# identity rule shows what a mirror lacks; then the rule and its helper are installed as the
# package installs them and `coastwheel --headless` runs under strace with two keyboards present. Then: the repeat count of a keyboard taken with --grab-device,
# and own mirrors skipped by a second program and by a restarted one. Then devices forged as
# mirrors by a user who may only write /dev/uinput: a USB keyboard's twin (with a site's rules
# on its serial) gets nothing the keyboard has, a mouse's twin only the mouse's feel.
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
  for key in ID_INPUT_MOUSE LIBINPUT_DEVICE_GROUP $5; do
    check "$label: udevadm info of the mirror has the source's $key ($(property "$source" "$key"))" \
      same_and_set "$(property "$mirror" "$key")" "$(property "$source" "$key")"
  done
  # What names the device, which other rules key on: the source has it, the mirror never.
  for key in ID_BUS ID_VENDOR_ID ID_MODEL_ID ID_SERIAL ID_SERIAL_SHORT ID_USB_DRIVER ID_VENDOR ID_MODEL; do
    check "$label: the mirror has not the source's $key ($(property "$source" "$key"))" \
      sh -c "[ -n '$(property "$source" "$key")' ] && [ '$(property "$mirror" "$key")' != '$(property "$source" "$key")' ]"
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

# --- mirrors forged by a user who may write /dev/uinput ---------------------------------------
# The opt-in grant, as logind gives it to the seat user; the user has no other rights.
[ -f /etc/group ] || echo "root:x:0:" > /etc/group
echo "forger:x:1001:1001:Forger:/tmp:/bin/sh" >> /etc/passwd
echo "forger:x:1001:" >> /etc/group
setfacl -m u:forger:rw /dev/uinput
mkdir -p /usr/local/bin && install -m 755 forged_mirror /usr/local/bin/forged_mirror
mkdir -p /tmp/forge
chown 1001:1001 /tmp/forge
# A site's own rules on a USB keyboard (a security key's, say): a property set by its serial,
# and a program run for every node with that serial.
cat > /etc/udev/rules.d/65-trial-site.rules <<'EOF2'
SUBSYSTEM=="input", ENV{ID_SERIAL}=="Acme_Trial_Security_Key_KEY0001", ENV{TRIAL_SITE_TOKEN}="1"
EOF2
cat > /etc/udev/rules.d/90-trial-site-run.rules <<'EOF2'
SUBSYSTEM=="input", KERNEL=="event*", ENV{ID_SERIAL}=="Acme_Trial_Security_Key_KEY0001", RUN+="/bin/sh -c 'echo %k >> /tmp/site-rule-ran'"
EOF2
udevadm control --reload
forge() { # LABEL SYSFS_INPUT_DIR PHYS: a device forged as the user, its node in $forged
  mkfifo "/tmp/forge/$1-commands"
  chown 1001:1001 "/tmp/forge/$1-commands"
  su -s /bin/sh forger -c "exec /usr/local/bin/forged_mirror '$2' '$3' /tmp/forge/$1 < /tmp/forge/$1-commands" \
    2> "$out/forge-$1.stderr" &
  eval "exec ${4}> /tmp/forge/$1-commands"
  within 100 grep -q '^ready$' "/tmp/forge/$1"
  udevadm settle
  forged=$(sed -n 's/^forged //p' "/tmp/forge/$1")
  udevadm info --name="$forged" > "$out/forge-$1.udev" 2>&1
}
# The keyboard: the gadget's other function, a USB boot keyboard with a serial.
key_gadget=/sys/kernel/config/usb_gadget/trialkey
mkdir -p "$key_gadget/strings/0x409" "$key_gadget/configs/c.1/strings/0x409" "$key_gadget/functions/hid.usb0"
echo 0x1d50 > "$key_gadget/idVendor"
echo 0x61b0 > "$key_gadget/idProduct"
echo Acme > "$key_gadget/strings/0x409/manufacturer"
echo "Trial Security Key" > "$key_gadget/strings/0x409/product"
echo KEY0001 > "$key_gadget/strings/0x409/serialnumber"
echo 1 > "$key_gadget/functions/hid.usb0/protocol"
echo 1 > "$key_gadget/functions/hid.usb0/subclass"
echo 8 > "$key_gadget/functions/hid.usb0/report_length"
printf '\005\001\011\006\241\001\005\007\031\340\051\347\025\000\045\001\165\001\225\010\201\002\225\001\165\010\201\003\225\005\165\001\005\010\031\001\051\005\221\002\225\001\165\003\221\003\225\006\165\010\025\000\045\145\005\007\031\000\051\145\201\000\300' \
  > "$key_gadget/functions/hid.usb0/report_desc"
ln -s "$key_gadget/functions/hid.usb0" "$key_gadget/configs/c.1/" 2>/dev/null
echo "$udc" > "$key_gadget/UDC"
within 100 has_usb_source "Acme Trial Security Key"
udevadm settle
security_key=$(usb_source "Acme Trial Security Key" | head -n 1)
udevadm info --name="$security_key" > "$out/security-key.udev" 2>&1
check "the USB keyboard is there, a keyboard with its serial and the site's property" \
  sh -c "[ '$(property "$security_key" ID_INPUT_KEYBOARD)' = 1 ] && [ '$(property "$security_key" TRIAL_SITE_TOKEN)' = 1 ]"
key_sys=$(sysfs_of "$security_key")
forge keyboard "$key_sys" "coastwheel/$(cat "$key_sys/phys")" 4
forged_keyboard=$forged
# The same device without the mark: what udev gives any uinput device of these ids by itself.
forge plain "$key_sys" "$(cat "$key_sys/phys")" 5
plain_keyboard=$forged
forged_sys=$(sysfs_of "$forged_keyboard")
check "the user made a mirror-like keyboard: the keyboard's name, ids and phys behind the mark" \
  sh -c "[ -n '$forged_keyboard' ] && [ \"\$(cat '$forged_sys/phys')\" = 'coastwheel/$(cat "$key_sys/phys")' ] &&
         [ \"\$(cat '$forged_sys/name')\" = '$(cat "$key_sys/name")' ] && [ \"\$(cat '$forged_sys/id/product')\" = '$(cat "$key_sys/id/product")' ]"
helper_said=$(/usr/lib/udev/coastwheel-mirror-identity "$(readlink -f "/sys/class/input/${forged_keyboard##*/}")")
check "the helper prints nothing for it (it said \"$helper_said\")" test -n "$forged_keyboard" -a -z "$helper_said"
for key in ID_SERIAL ID_SERIAL_SHORT ID_BUS ID_VENDOR_ID ID_MODEL_ID ID_USB_DRIVER ID_VENDOR ID_MODEL TRIAL_SITE_TOKEN; do
  check "forged keyboard: $key is what any uinput device gets (\"$(property "$plain_keyboard" "$key")\"), not the keyboard's (\"$(property "$security_key" "$key")\")" \
    sh -c "[ -n '$forged_keyboard' ] && [ -n '$plain_keyboard' ] && [ '$(property "$forged_keyboard" "$key")' = '$(property "$plain_keyboard" "$key")' ] && [ '$(property "$forged_keyboard" "$key")' != '$(property "$security_key" "$key")' ]"
done
check "the site's program ran for the keyboard" grep -qx "${security_key##*/}" /tmp/site-rule-ran
cp /tmp/site-rule-ran "$out/site-rule-ran.txt"
check "and never for the forged one" sh -c "[ -n '$forged_keyboard' ] && ! grep -qx '${forged_keyboard##*/}' /tmp/site-rule-ran"
exec 4>&- 5>&-
echo "" > "$key_gadget/UDC"
udevadm settle

# A mouse: a forged mirror of it gets its feel (so libinput treats it as the mouse), nothing that names it.
plug 0x61a0 "Trial Mouse" MOUSE0001
within 100 has_usb_source "Acme Trial Mouse"
udevadm settle
mouse_source=$(usb_source "Acme Trial Mouse")
within 100 property_is "$mouse_source" MOUSE_WHEEL_CLICK_ANGLE 20
mouse_sys=$(sysfs_of "$mouse_source")
forge mouse "$mouse_sys" "coastwheel/$(cat "$mouse_sys/phys")" 4
check "forged mouse: it has the mouse's click angle (what a uinput user can still claim)" property_is "$forged" MOUSE_WHEEL_CLICK_ANGLE 20
check "forged mouse: but not its serial" sh -c "[ -n '$forged' ] && [ '$(property "$forged" ID_SERIAL)' != '$(property "$mouse_source" ID_SERIAL)' ]"
exec 4>&-
echo "" > "$gadget/UDC"
udevadm settle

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
