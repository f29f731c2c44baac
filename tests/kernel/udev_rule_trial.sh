#!/bin/sh
# What the udev rules tag, in a kernel guest of its own (root, udevd running): the main rule with its
# key counter tags a mouse with two side keys but not one with the 26 letter keys, and leaves
# /dev/uinput alone; the separate uinput rule tags /dev/uinput. Prints one line per check and
# "N passed, N failed"; what it saw is kept in $E2E_OUT/udev-rule.

set -u
cd "$(dirname "$0")" || exit 2
export PATH="/usr/local/bin:/usr/bin:/bin:$PATH"
out=${E2E_OUT:-/tmp}/udev-rule
mkdir -p "$out"
# shellcheck source=tests/kernel/trial_checks.sh
. ./trial_checks.sh
untagged() { ! tagged "$1"; }
reload() { udevadm control --reload && udevadm trigger && udevadm settle; }

# The main package's files: the rule, and the counter where udev looks for it.
rm -f /etc/udev/rules.d/70-coastwheel*.rules
mkdir -p /usr/lib/udev/rules.d
install -m 755 coastwheel-key-count /usr/lib/udev/
install -m 644 70-coastwheel.rules /etc/udev/rules.d/
reload

rm -f /tmp/keyed-nodes /tmp/keyed-commands
mkfifo /tmp/keyed-commands
./keyed_pointers /tmp/keyed-nodes < /tmp/keyed-commands 2> "$out/keyed_pointers.stderr" &
exec 4> /tmp/keyed-commands
within 100 grep -qs ready /tmp/keyed-nodes
udevadm settle
letters=$(sed -n 's/^letters //p' /tmp/keyed-nodes)
sidekeys=$(sed -n 's/^sidekeys //p' /tmp/keyed-nodes)
for node in "$letters" "$sidekeys" /dev/uinput; do
  echo "== $node" >> "$out/udevadm-info.txt"
  udevadm info --query=property --name="$node" >> "$out/udevadm-info.txt" 2>&1
done
check "the mouse with letter keys is no keyboard to udev" sh -c "! udevadm info --query=property --name=$letters | grep -q '^ID_INPUT_KEYBOARD=1'"
check "the counter finds its 26 keys" sh -c "udevadm info --query=property --name=$letters | grep -q '^COASTWHEEL_KEY_COUNT=26$'"
check "the mouse with letter keys ($letters) stays untagged" untagged "$letters"
check "the counter finds the side-key mouse's 2 keys" sh -c "udevadm info --query=property --name=$sidekeys | grep -q '^COASTWHEEL_KEY_COUNT=2$'"
check "the mouse with two side keys ($sidekeys) is tagged" tagged "$sidekeys"
check "the main rule alone leaves /dev/uinput untagged" untagged /dev/uinput

# The opt-in package's rule.
install -m 644 70-coastwheel-uinput-access.rules /etc/udev/rules.d/
reload
check "with coastwheel-uinput-access's rule /dev/uinput is tagged" tagged /dev/uinput
check "and the mouse with letter keys still is not" untagged "$letters"

exec 4>&-
wait
rm -f /etc/udev/rules.d/70-coastwheel*.rules /usr/lib/udev/coastwheel-key-count
reload
checks_summary
