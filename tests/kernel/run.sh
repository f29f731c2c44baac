#!/usr/bin/env bash
# Runs the kernel tests: boots a real kernel under qemu with the kernel-e2e harness, with udevd,
# and runs tests/kernel/evdev_tap_kernel_test against `coastwheel --headless` in it, then
# touchpad_hold_kernel_test (hold-and-scroll on a recorded touchpad, no mouse), then the
# new-user trial of the README's set-up (new_user_trial.sh).
#   tests/kernel/run.sh [BUILD_DIR]     (default: build; the build must exist)
# Installs the harness's Debian packages when they are missing. Exits with the harness's code
# (0 all passed, 1 a check failed, 124 timed out, 2 set-up error).
set -euo pipefail

cd "$(dirname "$0")/../.."
build_dir=${1:-${COASTWHEEL_BUILD_DIR:-build}}
harness=${KERNEL_E2E:-../shared/tools/kernel-e2e/run}

if [ ! -x "$harness" ]; then
  echo "tests/kernel/run.sh: the kernel-e2e harness is not at $harness; set KERNEL_E2E to its run script." >&2
  exit 2
fi
binaries=("$build_dir/builds/coastwheel" "$build_dir/builds/coastwheel-standard" "$build_dir/tools/defaults/coastwheel-defaults"
          "$build_dir/tests/kernel/evdev_tap_kernel_test" "$build_dir/tests/kernel/mirror_failure_driver"
          "$build_dir/tests/kernel/trial_devices" "$build_dir/tests/kernel/touchpad_hold_kernel_test"
          "$build_dir/tests/kernel/wheel_acceleration_kernel_test")
for binary in "${binaries[@]}"; do
  if [ ! -x "$binary" ]; then
    echo "tests/kernel/run.sh: $binary is missing; build first (scripts/dev.sh test or cmake --build $build_dir)." >&2
    exit 2
  fi
done

# The trial also runs the user's session bus, evtest on the mirror and setfacl in the guest.
packages=(qemu-system-x86 busybox-static linux-image-amd64 cpio kmod udev dbus-daemon evtest acl)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

payload=$(mktemp -d)
trap 'rm -rf "$payload"' EXIT
cp "${binaries[@]}" tests/kernel/guest_driver.sh tests/kernel/new_user_trial.sh packaging/udev/70-coastwheel.rules \
  tests/fixtures/recordings/synaptics-clickpad-ps2-two-fingers-down-resting.evemu "$payload/"
tools=()
# install: the README's own command (the guest's busybox has none).
for tool in /usr/bin/install /usr/bin/dbus-daemon /usr/bin/evtest /usr/bin/setfacl /usr/bin/getfacl; do tools+=(--add "$tool:$tool"); done

# --udev: the guest runs udevd, so the tap follows hot-plug through udev as on a desktop.
# The guest unpacks the whole payload (programs, libraries, test tools) into memory.
exec "$harness" --udev --mem 1536 --timeout 240 --test-timeout 180 "${tools[@]}" ${KERNEL_E2E_OUT:+--out "$KERNEL_E2E_OUT"} \
  --entry guest_driver.sh "$payload"
