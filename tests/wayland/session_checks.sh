# Shared by the compositor tests: failing checks, waiting, and the --window-at checks that each
# desktop must pass. Sourced; the test sets `failures=0` and ends with `finish`.

failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

note() { echo "-- $*"; }

# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; false on timeout.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

# skip MESSAGE: the test cannot run here (CTest counts exit 77 as skipped).
skip() {
  echo "SKIP: $*"
  exit 77
}

# check_window_at BACKEND AX,AY BX,BY EMPTYX,EMPTYY COMMAND...: asks COMMAND --window-at for a
# point in window A (twice), one in window B and one on the bare background. Windows A and B are
# titled "Coastwheel test A" and "… B"; with `window_titles=hidden` the back end must tell no
# title and say so, otherwise it must tell the titles. With `window_applications="APP_A APP_B"`
# each window must be told with its application.
check_window_at() {
  local backend=$1 a=$2 b=$3 empty=$4
  shift 4
  local first second other none
  first=$("$@" --window-at "$a")
  second=$("$@" --window-at "$a")
  other=$("$@" --window-at "$b")
  none=$("$@" --window-at "$empty")
  note "--window-at $a: $first"
  note "--window-at $b: $other"
  note "--window-at $empty: $none"
  local quoted="\\($backend\\)" applications=(${window_applications:-})
  # window_line NAME APPLICATION POINT: the line expected for window NAME, its number in group 1.
  window_line() {
    local title=" \"Coastwheel test $1\"" application="( \\(application \"[^\"]*\"\\))?" untold=""
    [ -n "$2" ] && application=" \\(application \"${2//./\\.}\"\\)"
    if [ "${window_titles:-shown}" = hidden ]; then
      title=""
      untold="; the $backend tells no window titles"
    fi
    echo "^window ([0-9]+)$title$application at $3 $quoted$untold\$"
  }
  [[ $first =~ $(window_line A "${applications[0]:-}" "$a") ]] || fail "window A at $a: $first"
  local numberA=${BASH_REMATCH[1]:-}
  [ "$second" = "$first" ] || fail "the same point gave two answers: \"$first\" then \"$second\""
  [[ $other =~ $(window_line B "${applications[1]:-}" "$b") ]] || fail "window B at $b: $other"
  local numberB=${BASH_REMATCH[1]:-}
  [ -n "$numberA" ] && [ "$numberA" = "$numberB" ] && fail "windows A and B have the same number $numberA"
  [[ $none =~ ^no\ window\ at\ $empty\ $quoted$ ]] || fail "the bare background at $empty: $none"
}

# flick_answers WHEEL_STREAM OUTPUT MOVE PLACE...: with a --filter's input open on fd 3 and its
# output going to the file OUTPUT, for each PLACE ("NAME ARG...") calls MOVE ARG..., which puts
# the pointer (or the focus) over window NAME, writes one flick, lets its momentum run out and
# tells whether momentum frames followed the flick's own four, in `flick_results` ("none" or
# "momentum" per place). Not in a subshell, so that its failures count.
flick_answers() {
  local wheel=$1 output=$2 move=$3 place before posted answers=() starts=()
  shift 3
  frames() { "$wheel" frames "$output"; }
  settled() {
    local count
    count=$(frames)
    sleep 0.4
    [ "$(frames)" = "$count" ]
  }
  for place in "$@"; do
    set -- $place
    "$move" "${@:2}"
    before=$(frames)
    starts+=("$before")
    "$wheel" flick >&3
    wait_until 10 settled || fail "momentum did not end after the flick over $1"
    posted=$(( $(frames) - before - 4 ))
    note "flick over $1 (${*:2}): $posted momentum frames"
    if [ "$posted" -gt 0 ]; then answers+=(momentum); else answers+=(none); fi
  done
  flick_results="${answers[*]}"
  # Where each flick's frames start in OUTPUT, counted in frames.
  flick_starts="${starts[*]}"
}

# check_same_window_flicks START WHEEL_STREAM FEED OUTPUT MOVE PLACE_A PLACE_A2 PLACE_B PLACE_B2:
# flicks over window A, A, B and B (flick_answers) through a --filter that `START CHECK` starts
# with onlyAddInertiaInSameWindow=CHECK, reading the fifo FEED and writing OUTPUT, its pid left in
# `filter_pid`. With the check: none (the first burst is compared with the window at 0,0, where
# there is none), momentum, none (B is not the window of the last burst), momentum. Without it:
# momentum every time, so the none are the check's.
check_same_window_flicks() {
  local start=$1 wheel=$2 feed=$3 output=$4 move=$5 check expected
  shift 5
  for check in true false; do
    "$start" "$check"
    exec 3>"$feed"
    flick_answers "$wheel" "$output" "$move" "$@"
    exec 3>&-
    wait "$filter_pid" || fail "--filter (onlyAddInertiaInSameWindow=$check) ended with status $?"
    expected="none momentum none momentum"
    [ "$check" = true ] || expected="momentum momentum momentum momentum"
    [ "$flick_results" = "$expected" ] ||
      fail "flicks over A, A, B, B with onlyAddInertiaInSameWindow=$check: $flick_results (expected $expected)"
  done
}

# popup_geometry XWININFO_TREE WIDTH HEIGHT: prints the geometry of a top-level X window of the
# popup's scene that is centred on a screen WIDTH wide with its bottom 130 above the bottom of
# one HEIGHT high; false when there is none.
popup_geometry() {
  local tree=$1 width=$2 height=$3 geometry
  while read -r geometry; do
    if placed_as_popup "$geometry" "$width" "$height"; then
      echo "$geometry"
      return 0
    fi
  done < <(grep '"screenshot_scene"' <<<"$tree" | grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+')
  return 1
}

# placed_as_popup WxH+X+Y WIDTH HEIGHT: whether the box is centred on a screen WIDTH wide with its
# bottom 130 above the bottom of one HEIGHT high (a pixel either way for rounding).
placed_as_popup() {
  local width=$2 height=$3
  [[ $1 =~ ^([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+)$ ]] || return 1
  local w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
  local centred=$(( (width - w) / 2 - x )) above=$(( height - 130 - (y + h) ))
  [ "${centred#-}" -le 1 ] && [ "${above#-}" -le 1 ] && [ "$w" -gt 20 ] && [ "$w" -lt "$width" ]
}

# check_popup_in_picture PNG WIDTH HEIGHT: the picture of a WIDTHxHEIGHT screen shows the popup
# alone on a solid background (the colour of its top-left pixel); the box of all that differs
# from it must be the popup's place.
check_popup_in_picture() {
  local box
  box=$(convert "$1" -fuzz 3% -format '%@' info: 2>/dev/null)
  if placed_as_popup "$box" "$2" "$3"; then
    note "popup in the picture at $box"
  else
    fail "what stands out of the background in the picture, $box, is not centred with its bottom 130 above the bottom of the $2x$3 screen"
  fi
}

# check_layer_surface_requests LOG: in a Wayland client's log (WAYLAND_DEBUG), the popup's last
# layer surface as it is to be asked for: on the overlay layer (3), on the output the compositor
# chooses (nil), anchored to the bottom edge alone (2), 130 above it and measured from the
# output's edge (exclusive zone -1), never given the keyboard (0), and with an empty input region
# on its surface, so that clicks go through to what lies below.
check_layer_surface_requests() {
  local log=$1 line layer surface region asked
  line=$(grep 'get_layer_surface(' "$log" | tail -1)
  # Objects are written name@id, or name#id since libwayland 1.22.
  if ! [[ $line =~ new\ id\ zwlr_layer_surface_v1[@#]([0-9]+),\ wl_surface[@#]([0-9]+),\ ([a-z_0-9@#]+),\ ([0-9]+),\ \"([^\"]*)\" ]]; then
    fail "no layer surface was asked for: $line"
    return
  fi
  layer=${BASH_REMATCH[1]} surface=${BASH_REMATCH[2]}
  note "layer surface \"${BASH_REMATCH[5]}\" on layer ${BASH_REMATCH[4]}, output ${BASH_REMATCH[3]}"
  [ "${BASH_REMATCH[4]}" = 3 ] || fail "the popup is not on the overlay layer: $line"
  [ "${BASH_REMATCH[3]}" = nil ] || fail "the popup named an output instead of the compositor's: $line"
  for asked in 'set_anchor(2)' 'set_margin(0, 0, 130, 0)' 'set_exclusive_zone(-1)'; do
    grep -qF -e "zwlr_layer_surface_v1@$layer.$asked" -e "zwlr_layer_surface_v1#$layer.$asked" "$log" ||
      fail "the layer surface was not asked $asked: $(grep -E "zwlr_layer_surface_v1[@#]$layer\." "$log")"
  done
  if grep -E "zwlr_layer_surface_v1[@#]$layer\.set_keyboard_interactivity\(" "$log" | grep -vqF 'set_keyboard_interactivity(0)'; then
    fail "the popup asked for the keyboard: $(grep -F set_keyboard_interactivity "$log")"
  fi
  line=$(grep -E "wl_surface[@#]$surface\.set_input_region\(" "$log" | tail -1)
  if ! [[ $line =~ set_input_region\(wl_region([@#][0-9]+)\) ]]; then
    fail "the popup's surface has no input region of its own, so it would take clicks: ${line:-none set}"
    return
  fi
  region=wl_region${BASH_REMATCH[1]}
  # The rectangles added to that region between its making and its last use on the surface.
  awk -v made="new id $region)" -v add="$region.add(" -v use="set_input_region($region)" -v surface="wl_surface${region:9:1}$surface." '
    index($0, made) { adds = 0 }
    index($0, add) { adds++ }
    index($0, surface) && index($0, use) { used = adds }
    END { exit used > 0 }' "$log" || fail "the popup's input region is not empty: $(grep -F "$region" "$log")"
}

check_popup_placement() {
  local found
  if found=$(popup_geometry "$@"); then
    note "popup at $found on the $2x$3 screen"
  else
    fail "no popup window centred with its bottom 130 above the bottom of the $2x$3 screen:"$'\n'"$1"
  fi
}

# check_popup_and_photograph TREE SCREENSHOT PHOTOGRAPH...: once the popup's scene is up, checks
# the popup's place in the X tree that the command TREE prints (a 1280x800 screen); then, when
# SCREENSHOT is a file name, PHOTOGRAPH... writes the picture to the file named last on its
# command line, which is copied to SCREENSHOT.
check_popup_and_photograph() {
  local tree=$1 screenshot=$2
  shift 2
  popup_shown() { popup_geometry "$("$tree")" 1280 800; }
  wait_until 15 popup_shown
  # A moment for the fade-in to end before the picture.
  sleep 0.5
  check_popup_placement "$("$tree")" 1280 800
  [ -n "$screenshot" ] || return 0
  mkdir -p "$(dirname "$screenshot")"
  if "$@" && cp "${@: -1}" "$screenshot"; then note "screenshot: $screenshot"; else fail "no screenshot: $*"; fi
}

finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# bus_traffic_during_window_at FILE X,Y: what the session bus carries while --window-at asks
# for X,Y, as any process of the user may watch it, into FILE.
bus_traffic_during_window_at() {
  local file=$1 point=$2 monitor
  dbus-monitor --session >"$file" 2>&1 &
  monitor=$!
  pids+=("$monitor")
  sleep 0.5
  coastwheel --window-at "$point" >/dev/null
  sleep 0.5
  kill "$monitor" 2>/dev/null
  wait "$monitor" 2>/dev/null
}

# check_excepted_flicks START WHEEL_STREAM FEED OUTPUT MOVE APP_A PLACE_A PLACE_B: two windows of
# different applications, A's (APP_A) left alone: through a --filter that `START LIST` starts
# with excludedapplications=LIST (and without the same-window check, which would stop some
# coasts on its own), flicks over B, A and B. With A's application listed: momentum, none,
# momentum; with the list empty: momentum every time, so the none is the list's.
check_excepted_flicks() {
  local start=$1 wheel=$2 feed=$3 output=$4 move=$5 application=$6 a=$7 b=$8 list expected
  for list in "$application" ""; do
    "$start" "$list"
    exec 3>"$feed"
    flick_answers "$wheel" "$output" "$move" "$b" "$a" "$b"
    exec 3>&-
    wait "$filter_pid" || fail "--filter (excludedapplications=$list) ended with status $?"
    # The flick over A as it came: four frames of a detent each. Over B the first flick's
    # frames come accelerated (they are fast), so equal frames over A are no chance.
    local starts=($flick_starts) hires
    mapfile -t hires < <("$wheel" hires "$output")
    local over_a="${hires[*]:${starts[1]}:4}" over_b="${hires[*]:${starts[0]}:4}"
    note "hi-res units of the flick over B: $over_b; over A: $over_a"
    if [ -n "$list" ]; then
      [ "$over_a" = "-120 -120 -120 -120" ] || fail "the flick over the listed application's window did not pass as it came: $over_a"
      [ "$over_b" != "-120 -120 -120 -120" ] || fail "the flick over the other window was not accelerated: $over_b"
    fi
    expected="momentum none momentum"
    [ -n "$list" ] || expected="momentum momentum momentum"
    [ "$flick_results" = "$expected" ] ||
      fail "flicks over B, A, B with excludedapplications=\"$list\": $flick_results (expected $expected)"
  done
}

# check_session_flicks MOVE PLACE_A PLACE_A2 PLACE_B PLACE_B2: where the test's own processes are
# clients of the desktop (`session` their environment, the build in `build`, files in `folder`):
# flicks through --filter over A, A, B and B with and without the same-window check
# (check_same_window_flicks), then the applications left alone (check_excepted_flicks, with A's
# application org.coastwheel.TestA listed): the same flick coasts over B and passes as it came
# over A's window.
check_session_flicks() {
  local move=$1
  shift
  mkfifo "$folder/flicks"
  check_same_window_flicks start_session_filter "$build/tests/wayland/wheel_stream" "$folder/flicks" \
    "$folder/filtered" "$move" "$@"
  check_excepted_flicks start_excepting_session_filter "$build/tests/wayland/wheel_stream" "$folder/flicks" \
    "$folder/filtered" "$move" org.coastwheel.TestA "$1" "$3"
}
start_session_filter() {
  env "${session[@]}" "$build/builds/coastwheel" --filter --set onlyAddInertiaInSameWindow="$1" \
    --set useinertialscrolling=true <"$folder/flicks" >"$folder/filtered" 2>>"$folder/filter.log" &
  filter_pid=$!
  pids+=($filter_pid)
}
start_excepting_session_filter() {
  env "${session[@]}" "$build/builds/coastwheel" --filter --set onlyAddInertiaInSameWindow=false \
    --set useinertialscrolling=true --set "excludedapplications=$1" <"$folder/flicks" >"$folder/filtered" \
    2>>"$folder/filter.log" &
  filter_pid=$!
  pids+=($filter_pid)
}
