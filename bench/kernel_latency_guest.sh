#!/bin/sh
# The kernel guest's entry for bench/kernel_latency: in each round, `coastwheel --headless` and
# the Interception Tools pipeline (interception -g | caps2esc | uinput -d), in turns, each
# mirroring one mouse while mirror_latency times SAMPLES frames through it; one key=value block
# per run on stdout and in $E2E_OUT/latency.txt.
# With FRAME wheel, the frames are wheel detents, and coastwheel runs inverted without momentum,
# so that each one is answered through its engine.
#   kernel_latency_guest.sh ROUNDS SAMPLES SPACING_US FRAME   (FRAME: motion or wheel)
[ $# -eq 4 ] || { echo "usage: kernel_latency_guest.sh ROUNDS SAMPLES SPACING_US FRAME" >&2; exit 2; }
rounds=$1 samples=$2 spacing=$3 frame=
coastwheel="./coastwheel --headless"
if [ "$4" = wheel ]; then
  frame=--wheel
  coastwheel="./coastwheel --headless --set invertscrolling=true --set useinertialscrolling=false"
fi
cd "$(dirname "$0")" || exit 2
out=${E2E_OUT:-/tmp}/latency.txt
: >"$out"
status=0
for round in $(seq "$rounds"); do
  for program in coastwheel pipeline; do
    # Which program goes first alternates from round to round.
    [ $((round % 2)) -eq 0 ] && program=$([ "$program" = coastwheel ] && echo pipeline || echo coastwheel)
    if [ "$program" = coastwheel ]; then
      set -- $coastwheel
    else
      # The pipeline's own way: its device node, found by the mouse's name.
      set -- 'node=; while [ -z "$node" ]; do for d in /sys/class/input/event*; do [ "$(cat $d/device/name)" = "bench mouse 1" ] && node=/dev/input/${d##*/}; done; done; exec sh -c "interception -g $node | caps2esc | uinput -d $node"'
    fi
    result=$(./mirror_latency "$samples" "$spacing" $frame -- "$@" 2>>"${E2E_OUT:-/tmp}/latency.stderr") || {
      status=1
      tail -5 "${E2E_OUT:-/tmp}/latency.stderr" >&2
    }
    printf 'program=%s\nround=%s\n%s\n\n' "$program" "$round" "$result" | tee -a "$out"
  done
done
exit $status
