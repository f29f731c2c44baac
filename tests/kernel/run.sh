#!/usr/bin/env bash
# Runs the kernel tests: each test below boots a guest of its own (Debian's kernel under qemu,
# with uinput, evdev and udevd: tests/kernel/harness/) and runs in it as root.
#   tests/kernel/run.sh [BUILD_DIR] [TEST...]     (default: build, every test; the build must exist)
# Installs the Debian packages it needs when they are missing. What each guest printed and
# wrote is kept in BUILD_DIR/kernel-tests/TEST/. Exits 0 when all passed, 1 when a test failed,
# 124 when a guest did not report in time, 2 on a set-up error.
# KERNEL_TEST_JOBS guests run at once (default 2; each emulates 2 CPUs).
set -euo pipefail

cd "$(dirname "$0")/../.."
build_dir=${1:-${COASTWHEEL_BUILD_DIR:-build}}
[ $# -gt 0 ] && shift

# The tests: one line each, the program or script in the guest's /tests, its time limit in
# seconds and its arguments (words without spaces). A test passes when it exits 0; what it
# writes under $E2E_OUT comes back to the host. To add one: a line here, and its files in
# `payload` below (see tests/kernel/README.md).
tests=(
  "evdev_tap_kernel_test 180"
  "touchpad_hold_kernel_test 120 synaptics-clickpad-ps2-two-fingers-down-resting.evemu"
  "new_user_trial.sh 180"
  "udev_rule_trial.sh 120"
  "mirror_identity_trial.sh 300"
  "wheel_acceleration_kernel_test 120"
  "record_kernel_test 120"
  "device_choice_kernel_test 150"
  "package_trial.sh 600"
)
# Tests that need a Debian system on GUEST_DISK: tests/package/install_remove_test.sh makes it
# from the built packages and runs them; without the disk they are left out.
disk_tests=(package_trial.sh)

# What the guest's /tests holds: the programs from the build, the scripts and data from here.
payload=("$build_dir/builds/coastwheel" "$build_dir/builds/coastwheel-standard" "$build_dir/tools/defaults/coastwheel-defaults"
         "$build_dir/tests/kernel/evdev_tap_kernel_test" "$build_dir/tests/kernel/mirror_failure_driver"
         "$build_dir/tests/kernel/settings_change_driver"
         "$build_dir/tests/kernel/trial_devices" "$build_dir/tests/kernel/touchpad_hold_kernel_test"
         "$build_dir/tests/kernel/wheel_acceleration_kernel_test" "$build_dir/tests/kernel/record_kernel_test"
         "$build_dir/tests/kernel/device_choice_kernel_test"
         "$build_dir/tests/kernel/keyed_pointers" "$build_dir/tools/udev/coastwheel-key-count"
         tests/kernel/trial_checks.sh tests/kernel/new_user_trial.sh tests/kernel/udev_rule_trial.sh packaging/udev/*.rules
         debian/coastwheel.postrm debian/coastwheel-uinput-access.postrm
         tests/fixtures/recordings/synaptics-clickpad-ps2-two-fingers-down-resting.evemu
         "$build_dir/tests/kernel/identity_trial_devices" "$build_dir/tools/mirror_identity/coastwheel-mirror-identity"
         "$build_dir/tests/kernel/forged_mirror" tests/kernel/mirror_identity_trial.sh tests/kernel/package_trial.sh
         /usr/share/libinput/*.quirks)
# Host programs the tests use, copied to the same paths (from Debian packages; the guest's
# busybox has the rest). install: the README's own command.
tools=(/usr/bin/install /usr/bin/dbus-daemon /usr/bin/evtest /usr/bin/setfacl /usr/bin/getfacl
       /usr/bin/strace /usr/bin/systemd-hwdb /usr/bin/libinput /usr/libexec/libinput/libinput-list-devices
       /usr/libexec/libinput/libinput-debug-events)

for file in "${payload[@]}"; do
  if [ ! -e "$file" ]; then
    echo "tests/kernel/run.sh: $file is missing; build first (scripts/dev.sh test or cmake --build $build_dir)." >&2
    exit 2
  fi
done
selected=("$@")
if [ ${#selected[@]} -gt 0 ]; then
  for name in "${selected[@]}"; do
    printf '%s\n' "${tests[@]}" | grep -q "^$name " || { echo "tests/kernel/run.sh: no kernel test $name" >&2; exit 2; }
  done
fi

# shellcheck source=tests/kernel/harness/guest.sh
. tests/kernel/harness/guest.sh
guest_prepare || exit 2

results=$build_dir/kernel-tests
mkdir -p "$results"
staging=$(mktemp -d "${TMPDIR:-/tmp}/coastwheel-kernel-tests.XXXXXX")
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/payload"
cp "${payload[@]}" "$staging/payload/"
# Each test's arguments, which the guest's init looks up by the test's name.
for line in "${tests[@]}"; do
  read -r name _ arguments <<< "$line"
  echo "$name $arguments"
done > "$staging/payload/.arguments"
started=$(date +%s.%N)
guest_build_initramfs "$staging/initramfs.cpio" "$staging/payload" "${tools[@]}" || exit 2
echo "tests/kernel: kernel $GUEST_KERNEL_VERSION, initramfs $(du -k "$staging/initramfs.cpio" | cut -f1) KiB" \
     "(made in $(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s)"

# One guest per test, KERNEL_TEST_JOBS at a time; each one's status lands in its folder.
run_one() {
  local name=$1 limit=$2 began status=0
  began=$(date +%s.%N)
  guest_boot "$staging/initramfs.cpio" "$name" "$results/$name" "$limit" || status=$?
  echo "$status $(awk -v a="$began" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')" > "$results/$name/status"
}
jobs_allowed=${KERNEL_TEST_JOBS:-2}
names=()
for line in "${tests[@]}"; do
  read -r name limit _ <<< "$line"
  if [ ${#selected[@]} -gt 0 ] && ! printf '%s\n' "${selected[@]}" | grep -qx "$name"; then continue; fi
  if [ -z "${GUEST_DISK:-}" ] && printf '%s\n' "${disk_tests[@]}" | grep -qx "$name"; then
    echo "tests/kernel: $name needs GUEST_DISK, a Debian system (tests/package/install_remove_test.sh runs it)"
    [ ${#selected[@]} -gt 0 ] && exit 2
    continue
  fi
  names+=("$name")
  rm -f "$results/$name/status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_allowed" ]; do wait -n || true; done
  run_one "$name" "$limit" &
done
wait

worst=0
for name in "${names[@]}"; do
  read -r status seconds < "$results/$name/status" || { status=124; seconds="?"; }
  if [ "$status" -eq 0 ]; then
    echo "tests/kernel: PASS $name (${seconds} s)"
  else
    echo "--- $name: guest console ($results/$name/console.log) ---"
    cat "$results/$name/console.log"
    [ -s "$results/$name/qemu.stderr" ] && { echo "--- $name: qemu ---"; cat "$results/$name/qemu.stderr"; }
    echo "tests/kernel: FAIL $name: status $status (${seconds} s)"
    if [ "$status" -eq 124 ] || [ "$worst" -eq 124 ]; then worst=124; else worst=1; fi
  fi
done
echo "tests/kernel: ${#names[@]} run in $(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
exit "$worst"
