# shellcheck shell=sh
# What the kernel guest's trial scripts share (sourced from /tests, busybox sh): the pass/fail
# count, waiting for a condition, and finding input devices by name.
#   check NAME COMMAND...        runs COMMAND, prints "PASS NAME" or "FAIL NAME" and counts it
#   within TENTHS COMMAND...     waits up to TENTHS tenths of a second for COMMAND to succeed
#   node_of NAME PHYS_PATTERN    event nodes of the input devices named NAME whose phys matches
#   mirror_of NAME               event nodes of our mirrors of the device named NAME
#   tagged NODE                  whether udev tagged NODE for uaccess
#   checks_summary               prints "N passed, N failed"; succeeds when none failed

passed=0
failed=0
check() {
  check_name=$1
  shift
  if "$@"; then
    echo "PASS $check_name"
    passed=$((passed + 1))
  else
    echo "FAIL $check_name"
    failed=$((failed + 1))
  fi
}
within() {
  within_tenths=$1
  shift
  while ! "$@"; do
    [ "$within_tenths" -le 0 ] && return 1
    within_tenths=$((within_tenths - 1))
    sleep 0.1
  done
}
node_of() {
  for node_dir in /sys/class/input/input*; do
    [ "$(cat "$node_dir/name" 2>/dev/null)" = "$1" ] || continue
    # shellcheck disable=SC2254 # the pattern is the caller's, matched on purpose
    case "$(cat "$node_dir/phys" 2>/dev/null)" in $2) ;; *) continue ;; esac
    for node_event in "$node_dir"/event*; do [ -e "$node_event" ] && echo "/dev/input/${node_event##*/}"; done
  done
}
# A mirror has its device's name; its phys starts with coastwheel/.
mirror_of() { node_of "$1" 'coastwheel/*'; }
tagged() { udevadm info --query=property --name="$1" | grep -q '^TAGS=.*:uaccess:'; }
checks_summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
