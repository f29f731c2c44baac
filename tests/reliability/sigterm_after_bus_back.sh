#!/usr/bin/env bash
# SIGTERM late after a hostile bus comes back, many times: a program starts on its session bus
# (a dbus-daemon of its own), the bus goes, then a bus that accepts and never answers (or
# answers nonsense) is made at the bus's socket path, which the program sees and tries to use
# for everything it had on the bus; SIGTERM comes while it tries. Prints
# the seconds from SIGTERM to the end of each run and their minimum, median and maximum.
#   tests/reliability/sigterm_after_bus_back.sh [BUILD_DIR] [RUNS] [MODE] [KIND]
#     RUNS default 50; MODE desktop (default) or headless; KIND silent (default) or nonsense.
# Exits 0 when every run ended with status 0 within LIMIT_SECONDS (default 3.3) of its SIGTERM.
set -u

cd "$(dirname "$0")/../.." || exit 2
build=$(cd "${1:-build}" && pwd)
runs=${2:-50}
mode=${3:-desktop}
kind=${4:-silent}
limit=${LIMIT_SECONDS:-3.3}
coastwheel=$build/builds/coastwheel
peer=$build/tests/reliability/hostile_bus_peer
for binary in "$coastwheel" "$peer"; do
  [ -x "$binary" ] || { echo "sigterm_after_bus_back.sh: $binary is missing; build first." >&2; exit 2; }
done
case $mode in
  desktop) arguments=() ;;
  headless) arguments=(--headless) ;;
  *) echo "sigterm_after_bus_back.sh: MODE is desktop or headless, not \"$mode\"" >&2; exit 2 ;;
esac

work=$(mktemp -d)
peer_pid=
bus_pid=
cleanup() {
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime HOME=$work QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
socket=$XDG_RUNTIME_DIR/bus
export DBUS_SESSION_BUS_ADDRESS=unix:path=$socket
printf '%s\n' "<busconfig><type>session</type><listen>unix:path=$socket</listen><auth>EXTERNAL</auth>" \
  '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>' \
  '<allow own="*"/></policy></busconfig>' > "$work/bus.conf"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# SIGTERM 1 to 5 s after the bus came back, spread over the runs, so that it lands anywhere in
# the tries the program makes (each bounded at 2 s) and in the pauses between them.
delay_of() { local ms=$((1000 + ($1 * 370) % 4000)); printf '%d.%03d' $((ms / 1000)) $((ms % 1000)); }

failures=0
times=()
for run in $(seq "$runs"); do
  rm -f "$socket"
  dbus-daemon --config-file="$work/bus.conf" --nofork > /dev/null 2>&1 &
  bus_pid=$!
  for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.05; done
  "$coastwheel" "${arguments[@]}" > "$work/out" 2>&1 &
  pid=$!
  sleep 1.5
  # The bus goes: the program says so and watches the folder for it.
  kill "$bus_pid"
  wait "$bus_pid" 2>/dev/null
  bus_pid=
  for _ in $(seq 100); do grep -q "not followed" "$work/out" 2>/dev/null && break; sleep 0.05; done
  rm -f "$socket"
  "$peer" "$socket" "$kind" > /dev/null 2>&1 &
  peer_pid=$!
  delay=$(delay_of "$run")
  sleep "$delay"
  kill -0 "$pid" 2>/dev/null || { echo "run $run: ended before SIGTERM"; failures=$((failures + 1)); }
  kill -TERM "$pid"
  sent=$(now_ms)
  while kill -0 "$pid" 2>/dev/null && [ $(($(now_ms) - sent)) -lt 15000 ]; do sleep 0.01; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    echo "run $run: still running 15 s after SIGTERM"
  fi
  wait "$pid"
  status=$?
  after=$(($(now_ms) - sent))
  cp "$work/out" "${KEEP_OUTPUT:-/dev/null}" 2>/dev/null
  kill "$peer_pid" 2>/dev/null
  wait "$peer_pid" 2>/dev/null
  peer_pid=
  seconds=$(printf '%d.%02d' $((after / 1000)) $(((after % 1000) / 10)))
  times+=("$seconds")
  verdict=ok
  if [ "$status" != 0 ] || [ "$(echo "$seconds > $limit" | bc)" = 1 ]; then
    verdict="FAIL (status $status)"
    failures=$((failures + 1))
  fi
  echo "run $run: SIGTERM after $delay s of the bus, ended $seconds s later, status $status: $verdict"
done

sorted=$(printf '%s\n' "${times[@]}" | sort -n)
count=${#times[@]}
min=$(echo "$sorted" | head -n 1)
max=$(echo "$sorted" | tail -n 1)
median=$(echo "$sorted" | sed -n "$(((count + 1) / 2))p")
echo "$mode, bus that $kind comes back, $count runs: SIGTERM to exit min $min s, median $median s, max $max s (limit $limit s); $failures failed"
[ "$failures" = 0 ]
