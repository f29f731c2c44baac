#!/bin/sh
# The kernel-e2e guest's entry: the evdev tap's checks as root, hold-and-scroll on a recorded
# touchpad without a mouse, wheel acceleration through the tap, then the new-user trial of the
# README's set-up. Fails when any fails.
cd "$(dirname "$0")"
./evdev_tap_kernel_test
tap=$?
./touchpad_hold_kernel_test synaptics-clickpad-ps2-two-fingers-down-resting.evemu
hold=$?
./wheel_acceleration_kernel_test
acceleration=$?
./new_user_trial.sh
trial=$?
[ "$tap" -eq 0 ] && [ "$hold" -eq 0 ] && [ "$acceleration" -eq 0 ] && [ "$trial" -eq 0 ]
