#!/bin/sh
# The kernel-e2e guest's entry: the evdev tap's checks as root, then the new-user trial of the
# README's set-up. Fails when either fails.
cd "$(dirname "$0")"
./evdev_tap_kernel_test
tap=$?
./new_user_trial.sh
trial=$?
[ "$tap" -eq 0 ] && [ "$trial" -eq 0 ]
