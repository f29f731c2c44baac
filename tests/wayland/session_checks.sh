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
# point in window A (twice), one in window B and one on the bare background.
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
  local quoted="\\($backend\\)"
  [[ $first =~ ^window\ ([0-9]+)\ \"Coastwheel\ test\ A\"\ at\ $a\ $quoted$ ]] || fail "window A at $a: $first"
  local numberA=${BASH_REMATCH[1]:-}
  [ "$second" = "$first" ] || fail "the same point gave two answers: \"$first\" then \"$second\""
  [[ $other =~ ^window\ ([0-9]+)\ \"Coastwheel\ test\ B\"\ at\ $b\ $quoted$ ]] || fail "window B at $b: $other"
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
  local wheel=$1 output=$2 move=$3 place before posted answers=()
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
    "$wheel" flick >&3
    wait_until 10 settled || fail "momentum did not end after the flick over $1"
    posted=$(( $(frames) - before - 4 ))
    note "flick over $1 (${*:2}): $posted momentum frames"
    if [ "$posted" -gt 0 ]; then answers+=(momentum); else answers+=(none); fi
  done
  flick_results="${answers[*]}"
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
    [[ $geometry =~ ^([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+)$ ]] || continue
    local w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
    local centred=$(( (width - w) / 2 - x )) above=$(( height - 130 - (y + h) ))
    if [ "${centred#-}" -le 1 ] && [ "${above#-}" -le 1 ] && [ "$w" -gt 20 ] && [ "$w" -lt "$width" ]; then
      echo "$geometry"
      return 0
    fi
  done < <(grep '"screenshot_scene"' <<<"$tree" | grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+')
  return 1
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
