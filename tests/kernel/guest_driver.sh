#!/bin/sh
# The kernel-e2e guest's entry: the evdev tap's checks as root, the new-user trial of the
# README's set-up, then the mirror identity trial. Fails when any fails.
cd "$(dirname "$0")"
./evdev_tap_kernel_test
tap=$?
./new_user_trial.sh
trial=$?
./mirror_identity_trial.sh
identity=$?
[ "$tap" -eq 0 ] && [ "$trial" -eq 0 ] && [ "$identity" -eq 0 ]
