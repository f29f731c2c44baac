#!/bin/sh
# The kernel guest's entry for bench/kernel_scaling: for each count of mice, in turns, the bare
# grab-and-mirror program and `coastwheel --headless`, ROUNDS times each; one key=value block
# per run on stdout and in $E2E_OUT/scaling.txt.
#   kernel_scaling_guest.sh ROUNDS RATE SECONDS MICE    (MICE: counts such as 1,2,4)
[ $# -eq 4 ] || { echo "usage: kernel_scaling_guest.sh ROUNDS RATE SECONDS MICE" >&2; exit 2; }
SCALING_ROUNDS=$1 SCALING_RATE=$2 SCALING_SECONDS=$3 SCALING_MICE=$4
cd "$(dirname "$0")" || exit 2
out=${E2E_OUT:-/tmp}/scaling.txt
: >"$out"
status=0
for round in $(seq "$SCALING_ROUNDS"); do
  for mice in $(echo "$SCALING_MICE" | tr , " "); do
    for program in bare coastwheel; do
      if [ "$program" = bare ]; then
        set -- grab_mirror/ -- ./grab_mirror "bench mouse"
      else
        set -- coastwheel/ -- ./coastwheel --headless --set invertscrolling=true
      fi
      result=$(./mice_driver "$mice" "$SCALING_RATE" "$SCALING_SECONDS" "$@" 2>>"${E2E_OUT:-/tmp}/scaling.stderr") || status=1
      printf 'program=%s\nround=%s\n%s\n\n' "$program" "$round" "$result" | tee -a "$out"
    done
  done
done
exit $status
