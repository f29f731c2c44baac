#!/bin/sh
# The README's one-time set-up tried as a new user would, in the kernel-test guest (root, udevd
# running): install the udev rule, make a user, see which nodes the rule tags, start
# `coastwheel --headless` as that user without and with access, and watch the mirror with evtest.
#
# The guest has no logind seat, so nothing turns the rule's uaccess tags into access. This
# script stands in for logind: it gives the user the ACL logind gives the user of the active
# session on every node tagged uaccess (rw), with setfacl. Everything else is as on a desktop.
#
# Prints one line per check and "N passed, N failed"; what it saw is kept in $E2E_OUT/trial.

set -u
cd "$(dirname "$0")" || exit 2
export PATH="/usr/local/bin:/usr/bin:/bin:$PATH"
out=${E2E_OUT:-/tmp}/trial
mkdir -p "$out"
# shellcheck source=tests/kernel/trial_checks.sh
. ./trial_checks.sh
contains() { grep -q -- "$2" "$1"; }
count() { grep -c -- "$2" "$1"; }
mirror_exists() { [ -n "$(mirror_of "Trial Mouse")" ]; }
mirror_gone() { ! mirror_exists; }
# The wheel values the mirror gives for one detent up, as evtest shows them.
wheel_through_mirror() {
  mirror=$(mirror_of "Trial Mouse")
  evtest "$mirror" > "$out/$1" 2>&1 &
  evtest_pid=$!
  # evtest reads once it says so; a wheel turned before that would not be seen.
  within 50 grep -q '^Testing' "$out/$1"
  echo wheel >&3
  sleep 0.8
  # evtest restarts its read after SIGINT and would wait for one more event; what it printed is
  # in the file already.
  kill -KILL "$evtest_pid"
  wait "$evtest_pid" 2>/dev/null
}

# A new user, with no group that opens input devices (the guest has no useradd: its lines are
# written as useradd writes them).
[ -f /etc/group ] || echo "root:x:0:" > /etc/group
echo "trial:x:1000:1000:Trial User:/home/trial:/bin/sh" >> /etc/passwd
echo "trial:x:1000:" >> /etc/group
mkdir -p /home/trial && chown 1000:1000 /home/trial && chmod 700 /home/trial
uid=$(id -u trial)
check "a non-root user exists" test -n "$uid" -a "$uid" != 0
id trial > "$out/id.txt"
check "the user is in no input group" sh -c "! grep -q input $out/id.txt"

rm -f /tmp/trial-nodes /tmp/trial-commands
mkfifo /tmp/trial-commands
./trial_devices /tmp/trial-nodes < /tmp/trial-commands 2> "$out/trial_devices.stderr" &
devices_pid=$!
exec 3> /tmp/trial-commands
within 100 grep -qs ready /tmp/trial-nodes
udevadm settle
mouse=$(sed -n 's/^mouse //p' /tmp/trial-nodes)
touchpad=$(sed -n 's/^touchpad //p' /tmp/trial-nodes)
keyboard=$(sed -n 's/^keyboard //p' /tmp/trial-nodes)
at_keyboard=$(node_of "AT Translated Set 2 keyboard" '*')
# Before the rule: what udev does with the mouse without it.
udevadm test "$(udevadm info --query=path --name="$mouse")" > "$out/udevadm-test-before.txt" 2>&1

# The guest starts as a machine that never had the package, whatever this host has installed:
# its udev is made from the Debian packages' files alone.
check "before the set-up the guest's udev holds no rule of ours" \
  sh -c "! grep -rlis coastwheel /usr/lib/udev/rules.d /etc/udev/rules.d /run/udev/rules.d"

# --- the README's steps for a source tree, as root (the README says sudo) --------------------
# The programs where the package puts them, so that the user can run them.
mkdir -p /usr/local/bin && install -m 755 coastwheel coastwheel-defaults /usr/local/bin/
install -m 755 coastwheel-key-count /usr/lib/udev/
install -m 644 70-coastwheel.rules 70-coastwheel-uinput-access.rules /etc/udev/rules.d/
modprobe uinput > "$out/modprobe.txt" 2>&1 || true   # the harness has loaded it already
udevadm control --reload && udevadm trigger && udevadm settle
check "the README's install and reload steps succeed" test -f /etc/udev/rules.d/70-coastwheel.rules

# --- what the rule tags -----------------------------------------------------------------------
for node in /dev/uinput "$mouse" "$touchpad" "$keyboard" $at_keyboard; do
  echo "== $node" >> "$out/udevadm-info.txt"
  udevadm info --query=property --name="$node" >> "$out/udevadm-info.txt" 2>&1
done
check "the rule tags /dev/uinput for uaccess" tagged /dev/uinput
check "the rule tags the mouse's node ($mouse) for uaccess" tagged "$mouse"
check "the rule tags the touchpad's node ($touchpad) for uaccess" tagged "$touchpad"
check "the keyboard with a wheel ($keyboard) stays untagged" sh -c "! udevadm info --query=property --name=$keyboard | grep -q '^TAGS=.*:uaccess:'"
check "the AT keyboard ($at_keyboard) stays untagged" sh -c "! udevadm info --query=property --name=$at_keyboard | grep -q '^TAGS=.*:uaccess:'"
# How udevadm test lists logind's uaccess step: "run: 'uaccess'" (systemd 252, Debian 12), under
# "Queued commands:" as "RUN{builtin} : uaccess" (systemd 257, Debian 13),
# and the tags as "TAGS=" (252) or indented under "Properties:" (257).
queues_uaccess="run: 'uaccess'|RUN[{]builtin[}] : uaccess"
udevadm test "$(udevadm info --query=path --name="$mouse")" > "$out/udevadm-test-mouse.txt" 2>&1
udevadm test "$(udevadm info --query=path --name="$keyboard")" > "$out/udevadm-test-keyboard.txt" 2>&1
check "udevadm test: without the rule the mouse gets no uaccess" sh -c "! grep -qE \"$queues_uaccess\" $out/udevadm-test-before.txt"
check "udevadm test: with it the mouse gets the tag and logind's uaccess step" sh -c "grep -q '^ *TAGS=.*uaccess' $out/udevadm-test-mouse.txt && grep -qE \"$queues_uaccess\" $out/udevadm-test-mouse.txt"
check "udevadm test: the keyboard gets neither" sh -c "! grep -qE \"^ *TAGS=.*uaccess|$queues_uaccess\" $out/udevadm-test-keyboard.txt"

# --- as the user, before any access is given: one clear message, and it keeps running --------
# The user's session as a login would make it (its bus comes later).
echo 0123456789abcdef0123456789abcdef > /etc/machine-id
runtime=/run/user/$uid
mkdir -p "$runtime" && chown trial "$runtime" && chmod 700 "$runtime"
session="cd; export XDG_RUNTIME_DIR=$runtime DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/bus;"
ls -l /dev/uinput "$mouse" "$touchpad" "$keyboard" > "$out/modes.txt"
su -s /bin/sh trial -c "$session exec coastwheel --headless" > "$out/no-access.stdout" 2> "$out/no-access.stderr" &
no_access_pid=$!
sleep 3
check "without access coastwheel keeps running" kill -0 "$no_access_pid"
kill -TERM "$no_access_pid"
wait "$no_access_pid"
status=$?
check "and ends with status 0 on SIGTERM" test "$status" = 0
said="$out/no-access.stderr"
check "it says once that a pointer's node cannot be opened" test "$(count "$said" "cannot be opened")" = 1
check "the message names the node" sh -c "grep 'cannot be opened' $said | grep -q -e '$mouse' -e '$touchpad'"
check "the message names the missing permission" sh -c "grep 'cannot be opened' $said | grep -q 'for reading (permission denied)'"
check "the message names the fix: the rule is there, so log in again" sh -c "grep 'cannot be opened' $said | grep -q 'rules.d/70-coastwheel.rules is installed.*log out and in again'"
check "no key event node is named" sh -c "! grep -q -e '$keyboard' -e '$at_keyboard' $said"
check "no mirror was made" mirror_gone

# --- logind's part: the ACL on every node tagged uaccess, for the user -------------------------
udevadm trigger --dry-run --verbose --tag-match=uaccess > "$out/uaccess-tagged.txt"
while read -r syspath; do
  name=$(udevadm info --query=name --path="$syspath" 2>/dev/null) || continue
  [ -n "$name" ] && setfacl -m "u:trial:rw" "/dev/$name"
done < "$out/uaccess-tagged.txt"
getfacl -p /dev/uinput "$mouse" "$touchpad" "$keyboard" > "$out/getfacl.txt" 2>&1
# Opened for real: busybox's test reads the mode bits only, not the ACL.
check "the user may write /dev/uinput and read the mouse and touchpad" su -s /bin/sh trial -c "exec 4> /dev/uinput 5< $mouse 6< $touchpad"
check "the user still may not read either keyboard" su -s /bin/sh trial -c "! (exec 4< $keyboard) 2> /dev/null && ! (exec 4< $at_keyboard) 2> /dev/null"

# --- the user's session bus, then the README's first start ------------------------------------
cat > /tmp/session-bus.conf <<EOF
<busconfig><type>session</type><listen>unix:path=$runtime/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
EOF
start_bus() {
  su -s /bin/sh trial -c "dbus-daemon --config-file=/tmp/session-bus.conf --fork --print-pid" > /tmp/bus.pid 2>> "$out/dbus-daemon.stderr"
  within 50 test -S "$runtime/bus"
}
start_bus
su -s /bin/sh trial -c "$session exec coastwheel --headless" > "$out/with-access.stdout" 2> "$out/with-access.stderr" &
coastwheel_pid=$!
check "with access the mouse's mirror appears" within 100 mirror_exists
sleep 0.5
wheel_through_mirror evtest-default.txt
check "evtest on the mirror shows the wheel as it came (120)" contains "$out/evtest-default.txt" "(REL_WHEEL_HI_RES), value 120"

defaults() { su -s /bin/sh trial -c "$session coastwheel-defaults $*" >> "$out/defaults.txt" 2>&1; }
check "coastwheel-defaults writes invertscrolling as the user" defaults write org.coastwheel.Coastwheel invertscrolling true
sleep 0.5
wheel_through_mirror evtest-inverted.txt
check "the running --headless inverts the next turn (-120)" contains "$out/evtest-inverted.txt" "(REL_WHEEL_HI_RES), value -120"

kill "$(cat /tmp/bus.pid)"
check "it says when the session bus goes away" within 50 contains "$out/with-access.stderr" "not followed for now"
start_bus
check "and when it is back" within 50 contains "$out/with-access.stderr" "followed again"
defaults write org.coastwheel.Coastwheel invertscrolling false
sleep 0.5
wheel_through_mirror evtest-back.txt
check "a change after the bus came back reaches it (120 again)" contains "$out/evtest-back.txt" "(REL_WHEEL_HI_RES), value 120"

kill -TERM "$coastwheel_pid"
wait "$coastwheel_pid"
status=$?
check "SIGTERM ends it with status 0" test "$status" = 0
check "and its mirror goes" within 30 mirror_gone

# --- the opt-in grant taken away again, as removing coastwheel-uinput-access does -------------
# logind's part again: what loginctl says of the seat, its active session being the user's.
printf '%s\n' '#!/bin/sh' 'case "$*" in' \
  '  "show-seat seat0 --property=ActiveSession --value") echo c1 ;;' \
  "  \"show-session c1 --property=User --value\") echo $uid ;;" \
  '  *) exit 1 ;;' 'esac' > /usr/local/bin/loginctl
chmod 755 /usr/local/bin/loginctl
# The administrator's own entries on nodes the rules tagged (a remapper's user and group, say):
# not the seat user's, so they stay.
for node in /dev/uinput "$mouse"; do setfacl -m u:4242:r,g:4243:r "$node"; done
rm /etc/udev/rules.d/70-coastwheel-uinput-access.rules
sh ./coastwheel-uinput-access.postrm remove > "$out/postrm.txt" 2>&1
getfacl -n -p /dev/uinput > "$out/getfacl-after-removal.txt" 2>&1
check "the package's removal leaves /dev/uinput untagged" sh -c "! udevadm info --query=property --name=/dev/uinput | grep -q '^CURRENT_TAGS=.*:uaccess:'"
check "and takes the user's write access to it away at once" su -s /bin/sh trial -c "! (exec 4> /dev/uinput) 2> /dev/null"
check "  and keeps the administrator's user and group entries on it" \
  sh -c "grep -q '^user:4242:r' '$out/getfacl-after-removal.txt' && grep -q '^group:4243:r' '$out/getfacl-after-removal.txt'"
check "the mouse stays readable for the user" su -s /bin/sh trial -c "exec 5< $mouse"
# --- and the main package's rule, as removing coastwheel does ----------------------------------
rm /etc/udev/rules.d/70-coastwheel.rules
# An ACL of the administrator's own on a node the rule never tagged (a key remapper's user, say).
setfacl -m u:4242:r "$keyboard"
# First on a system without setfacl: it says so, and the access stays.
mkdir -p /tmp/without-acl
for tool in udevadm grep sed loginctl; do ln -sf "$(command -v "$tool")" "/tmp/without-acl/$tool"; done
PATH=/tmp/without-acl sh ./coastwheel.postrm remove > "$out/postrm-without-acl.txt" 2>&1
check "without setfacl the removal says that the access stays" contains "$out/postrm-without-acl.txt" "setfacl (package acl) is missing"
check "  and the user can still read the mouse" su -s /bin/sh trial -c "exec 5< $mouse"
sh ./coastwheel.postrm remove > "$out/postrm-main.txt" 2>&1
getfacl -n -p "$keyboard" > "$out/getfacl-keyboard-after-removal.txt" 2>&1
getfacl -n -p "$mouse" > "$out/getfacl-mouse-after-removal.txt" 2>&1
check "the removal leaves the ACL of a node the rule never tagged as it was" contains "$out/getfacl-keyboard-after-removal.txt" "user:4242:r"
check "removing the main rule takes the user's read access to the mouse away" su -s /bin/sh trial -c "! (exec 5< $mouse) 2> /dev/null"
check "  and keeps the administrator's user and group entries on it" \
  sh -c "grep -q '^user:4242:r' '$out/getfacl-mouse-after-removal.txt' && grep -q '^group:4243:r' '$out/getfacl-mouse-after-removal.txt'"
check "  and to the touchpad" su -s /bin/sh trial -c "! (exec 5< $touchpad) 2> /dev/null"
kill "$(cat /tmp/bus.pid)" 2>/dev/null
exec 3>&-
wait "$devices_pid"

for file in no-access.stderr with-access.stderr; do
  echo "coastwheel said ($file):"
  cat "$out/$file"
done
checks_summary
