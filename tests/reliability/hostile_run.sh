#!/usr/bin/env bash
# The scripted hostile run: every program against what a hostile or broken environment gives it
# (buses that close or never answer, a named pipe or a link as the settings file, planted lock
# links, huge or endless input, odd --plot targets), each case timed, and those that serve until
# stopped sent SIGTERM. Prints a Markdown table: case, expected and actual exit status, seconds
# from start to exit, seconds from SIGTERM to exit. A case fails when its status is not the
# expected one, or when it is still running 10 s after SIGTERM (then it is killed).
#   tests/reliability/hostile_run.sh [BUILD_DIR]     (default: build; the build must exist)
# Exits 0 when every case passed, 1 otherwise. Runs as any user; some cases need root and say so.
set -u

cd "$(dirname "$0")/../.." || exit 2
build=$(cd "${1:-build}" && pwd)
coastwheel=$build/builds/coastwheel
defaults=$build/tools/defaults/coastwheel-defaults
peer=$build/tests/reliability/hostile_bus_peer
for binary in "$coastwheel" "$defaults" "$peer"; do
  [ -x "$binary" ] || { echo "hostile_run.sh: $binary is missing; build first (cmake --build ${1:-build})." >&2; exit 2; }
done

work=$(mktemp -d)
peers=()
cleanup() {
  for pid in "${peers[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Everything runs without the caller's session: its own settings folder, bus and no display.
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work HOME=$work QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
domain=org.coastwheel.Coastwheel
settings=$XDG_CONFIG_HOME/coastwheel/$domain.conf

now_ms() { echo $(($(date +%s%N) / 1000000)); }
seconds() { printf '%d.%02d' $(($1 / 1000)) $((($1 % 1000) / 10)); }

start_bus() {  # start_bus KIND: a misbehaving bus; its address in $address
  local socket=$work/bus-$1
  "$peer" "$socket" "$1" > /dev/null 2>&1 &
  peers+=($!)
  for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.05; done
  address="unix:path=$socket"
}

# Binary input_event records (native x86_64 layout: two 64-bit time fields, type, code, value).
records() { perl -e 'while (@ARGV) { my ($t, $c, $v) = splice(@ARGV, 0, 3); print pack("q<q<S<S<l<", 1000, 0, $t, $c, $v); }' "$@"; }
one_detent() { records 2 8 1 2 11 120 0 0 0; }

failures=0
rows=()
# run_case NAME EXPECTED SIGTERM_AFTER INPUT -- COMMAND...
# SIGTERM_AFTER: seconds after which SIGTERM is sent (0: none; the case must end by itself within
# 60 s). INPUT: a file for stdin, "closed" for none, or "-" for /dev/null.
run_case() {
  local name=$1 expected=$2 term_after=$3 input=$4
  shift 5
  local out=$work/out.$RANDOM
  local started terminated=0 ended status
  started=$(now_ms)
  case $input in
    closed) "$@" <&- > "$out" 2> "$out.err" & ;;
    -) "$@" < /dev/null > "$out" 2> "$out.err" & ;;
    *) "$@" < "$input" > "$out" 2> "$out.err" & ;;
  esac
  local pid=$!
  local limit=60000
  [ "$term_after" != 0 ] && limit=$((term_after * 1000))
  while kill -0 "$pid" 2>/dev/null && [ $(($(now_ms) - started)) -lt $limit ]; do sleep 0.02; done
  local after="–" verdict=pass
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    terminated=$(now_ms)
    while kill -0 "$pid" 2>/dev/null && [ $(($(now_ms) - terminated)) -lt 10000 ]; do sleep 0.02; done
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid"
      verdict="FAIL: still running 10 s after SIGTERM"
    fi
  fi
  wait "$pid"
  status=$?
  ended=$(now_ms)
  [ "$terminated" != 0 ] && after=$(seconds $((ended - terminated)))
  if [ "$verdict" = pass ] && [ "$status" != "$expected" ]; then
    verdict="FAIL: status $status $(tail -c 300 "$out.err" | tr '\n|' '  ')"
    [ "$terminated" != 0 ] && verdict="$verdict (still running when SIGTERM came)"
  fi
  [ "$verdict" = pass ] || failures=$((failures + 1))
  rows+=("| $name | $expected | $status | $(seconds $((ended - started))) | $after | $verdict |")
  # What it said, on either stream, for check_case.
  cat "$out.err" >> "$out"
  last_output=$out
}
# check_case NAME EXPECTATION COMMAND...: a row for a fact checked after a case (status 0 = holds).
check_case() {
  local name=$1 what=$2
  shift 2
  local verdict=pass
  "$@" || { verdict="FAIL: $what does not hold"; failures=$((failures + 1)); }
  rows+=("| $name | – | – | – | – | $verdict ($what) |")
}
reset_settings() { rm -rf "$XDG_CONFIG_HOME"; }

# --- 1. a bus that accepts, then closes (another user's bus; registration refused) ----------------
label_of() {
  case $1 in
    closes) echo "closes at once" ;;
    registration) echo "closes after the authentication" ;;
    silent) echo "never answers" ;;
    nonsense) echo "answers nonsense" ;;
  esac
}
for kind in closes registration; do
  start_bus $kind
  label=$(label_of $kind)
  run_case "1. bus that $label: --headless, SIGTERM at 2 s" 0 2 - -- env DBUS_SESSION_BUS_ADDRESS="$address" "$coastwheel" --headless
  run_case "1. bus that $label: desktop program, SIGTERM at 2 s" 0 2 - -- env DBUS_SESSION_BUS_ADDRESS="$address" "$coastwheel"
  run_case "1. bus that $label: --doctor says it cannot be used" 1 0 - -- env DBUS_SESSION_BUS_ADDRESS="$address" "$coastwheel" --doctor
  check_case "1. bus that $label: --doctor's verdict" "\"cannot be used\" said" grep -q "cannot be used" "$last_output"
done

# --- 2. what only SIGKILL ended: a FIFO as the settings file, a bus that never answers -------------
reset_settings
mkdir -p "$(dirname "$settings")"
mkfifo "$settings"
one_detent > "$work/detent.bin"
run_case "2. settings file a FIFO: coastwheel-defaults read" 1 0 - -- "$defaults" read $domain
run_case "2. settings file a FIFO: --filter" 0 0 "$work/detent.bin" -- "$coastwheel" --filter
run_case "2. settings file a FIFO: --doctor" 1 0 - -- "$coastwheel" --doctor
run_case "2. settings file a FIFO: --headless, SIGTERM at 2 s" 0 2 - -- "$coastwheel" --headless
check_case "2. settings file a FIFO: left as it was" "it is still a FIFO" test -p "$settings"
reset_settings
for kind in silent nonsense; do
  start_bus $kind
  label=$(label_of $kind)
  run_case "2. bus that $label: desktop program, SIGTERM at 1 s" 0 1 - -- env DBUS_SESSION_BUS_ADDRESS="$address" "$coastwheel"
  run_case "2. bus that $label: --headless, SIGTERM at 1 s" 0 1 - -- env DBUS_SESSION_BUS_ADDRESS="$address" "$coastwheel" --headless
  run_case "2. bus that $label: --doctor" 1 0 - -- env DBUS_SESSION_BUS_ADDRESS="$address" "$coastwheel" --doctor
  run_case "2. bus that $label: coastwheel-defaults write" 0 0 - -- env DBUS_SESSION_BUS_ADDRESS="$address" "$defaults" write $domain invertscrolling true
done

# --- 3. first-run defaults against a write at the same moment, 200 times ---------------------------
lost=0
started=$(now_ms)
for _ in $(seq 200); do
  reset_settings
  "$coastwheel" --filter < /dev/null > /dev/null 2>&1 &
  filter=$!
  "$defaults" write $domain decelerationspeed 7 2> /dev/null
  wait "$filter"
  grep -q '^decelerationspeed=7$' "$settings" || lost=$((lost + 1))
done
verdict=pass
[ "$lost" = 0 ] || { verdict="FAIL: $lost of 200 writes lost"; failures=$((failures + 1)); }
rows+=("| 3. 200 starts racing a coastwheel-defaults write of decelerationspeed | – | $lost lost | $(seconds $(($(now_ms) - started))) | – | $verdict |")
reset_settings

# --- 5. --plot onto what a rename would replace -------------------------------------------------
recordings=(builds/demo/*.evemu)
recording=${recordings[0]}
mkfifo "$work/plot-fifo.png"
echo keep > "$work/plot-target.png"
ln -s "$work/plot-target.png" "$work/plot-link.png"
run_case "5. --plot onto a FIFO" 2 0 - -- "$coastwheel" --replay "$recording" --plot "$work/plot-fifo.png"
run_case "5. --plot onto a symbolic link" 2 0 - -- "$coastwheel" --replay "$recording" --plot "$work/plot-link.png"
check_case "5. --plot: the FIFO, the link and its target stay" "all three unchanged" \
  sh -c "test -p '$work/plot-fifo.png' && test -L '$work/plot-link.png' && grep -q keep '$work/plot-target.png'"
if [ "$(id -u)" = 0 ]; then
  mknod "$work/full" c 1 7
  run_case "5. --plot onto a device node (as root)" 2 0 - -- "$coastwheel" --replay "$recording" --plot "$work/full"
  check_case "5. --plot: the device node stays" "it is still a character device" test -c "$work/full"
fi

# --- 6. a planted lock link, a umask of 000, root in a user's folder ---------------------------------
reset_settings
mkdir -p "$(dirname "$settings")"
ln -s "$work/planted" "${settings%.conf}.lock"
run_case "6. lock file a planted symbolic link: coastwheel-defaults write" 1 0 - -- "$defaults" write $domain invertscrolling true
check_case "6. nothing made through the planted link" "no file at its target" test ! -e "$work/planted"
reset_settings
run_case "6. umask 000: coastwheel-defaults write" 0 0 - -- sh -c "umask 000; exec '$defaults' write $domain invertscrolling true"
check_case "6. umask 000: every folder it made is private" "config and config/coastwheel are 0700" \
  sh -c "[ \"\$(stat -c %a '$XDG_CONFIG_HOME')\" = 700 ] && [ \"\$(stat -c %a '$XDG_CONFIG_HOME/coastwheel')\" = 700 ]"
if [ "$(id -u)" = 0 ]; then
  reset_settings
  mkdir -p "$XDG_CONFIG_HOME" && chown 4321:4321 "$XDG_CONFIG_HOME"
  run_case "6. root in a user's folder: coastwheel-defaults write" 0 0 - -- "$defaults" write $domain invertscrolling true
  check_case "6. root in a user's folder: the user owns what root made" "owner 4321 of folder, file and lock" \
    sh -c "[ \"\$(stat -c %u '$XDG_CONFIG_HOME/coastwheel' '$settings' '${settings%.conf}.lock' | sort -u)\" = 4321 ]"
fi
reset_settings

# --- 7. unbounded input -------------------------------------------------------------------------------
# Whole records (24 bytes each), so that only what they hold is tested.
head -c 99999984 /dev/urandom > "$work/random.bin"
peak=0
"$coastwheel" --filter --set useinertialscrolling=false < "$work/random.bin" > /dev/null 2>&1 &
filter=$!
started=$(now_ms)
while kill -0 "$filter" 2>/dev/null && [ $(($(now_ms) - started)) -lt 30000 ]; do
  rss=$(awk '/VmHWM/ {print $2}' "/proc/$filter/status" 2>/dev/null)
  [ -n "$rss" ] && [ "$rss" -gt "$peak" ] && peak=$rss
  sleep 0.05
done
kill -0 "$filter" 2>/dev/null && kill -KILL "$filter"
wait "$filter"
status=$?
verdict=pass
[ "$peak" -lt 102400 ] || { verdict="FAIL: peak memory $peak KiB"; failures=$((failures + 1)); }
[ "$status" = 0 ] || { verdict="FAIL: status $status"; failures=$((failures + 1)); }
rows+=("| 7. --filter on 100 MB of random bytes (peak memory $peak KiB) | 0 | $status | $(seconds $(($(now_ms) - started))) | – | $verdict |")
rm -f "$work/random.bin"
run_case "7. --replay /dev/zero" 2 0 - -- "$coastwheel" --replay /dev/zero
run_case "7. --filter with stdin closed" 2 0 closed -- "$coastwheel" --filter
description=$(grep -v '^E:' tests/replay/fixtures/one-detent-up.evemu)
for events in 100000 1000000; do
  { echo "$description"; awk -v n=$events 'BEGIN { for (i = 0; i < n; i++) { t = i * 0.008; printf "E: %.6f 0002 0008 1\nE: %.6f 0002 000b 120\nE: %.6f 0000 0000 0000\n", t, t, t } }'; } > "$work/many.evemu"
  run_case "7. --plot of $events wheel events" 0 0 - -- "$coastwheel" --replay "$work/many.evemu" --plot "$work/many.png"
done
rm -f "$work/many.evemu"

# --- 8. one absurd wheel value: 100 000 detents in one event, then the end of input --------------------
records 2 11 12000000 0 0 0 > "$work/absurd.bin"
run_case "8. --filter: 100 000 detents in one event, then EOF" 0 0 "$work/absurd.bin" -- "$coastwheel" --filter --set decelerationspeed=100

# --- 10. words that must be true ------------------------------------------------------------------
reset_settings
mkdir -p "$(dirname "$settings")" && echo '[Settings]' > "$settings" && chmod 000 "$settings"
if [ "$(id -u)" != 0 ]; then
  run_case "10. read DOMAIN of a file that cannot be read" 1 0 - -- "$defaults" read $domain
fi
rm -f "$settings"
mkfifo "$settings"
run_case "10. read DOMAIN of a FIFO settings file" 1 0 - -- "$defaults" read $domain
reset_settings
run_case "10. --filter on the user's settings without a bus" 0 0 "$work/detent.bin" -- "$coastwheel" --filter
check_case "10. --filter says changes are not followed" "said at the start" grep -q "not followed" "$last_output"

echo "| Case | Expected | Status | Seconds | After SIGTERM | Verdict |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "$failures failed."
[ "$failures" = 0 ]
