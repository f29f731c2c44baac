#!/usr/bin/env bash
# Writes what each deliverable answers for every bundled recording, in --replay (text and
# --jsonl, under several settings) and --filter (the records it writes, decoded), one file a
# case, into OUT. Two snapshots of the same behaviour are byte-identical: compare them with
# `diff -r` (scripts/compare_behaviour.sh builds a commit and does that).
#   scripts/behaviour_snapshot.sh BUILD_DIR OUT
# SNAPSHOT_SET="KEY=VALUE ..." adds those settings to every run, after the case's own.
set -euo pipefail
build=$(realpath "$1")
out=$2
source_dir=$(realpath "$(dirname "$0")/..")
mkdir -p "$out"
extra=()
for pair in ${SNAPSHOT_SET:-}; do extra+=(--set "$pair"); done

recordings=("$source_dir"/builds/demo/*.evemu "$source_dir"/tests/fixtures/recordings/*.evemu
            "$source_dir"/tests/replay/fixtures/*.evemu)
# Settings under which the engine takes other paths: inversion, no acceleration, no momentum,
# compatibility replacement, hold-and-scroll at once, a coarse detent.
variants=(
  "default:"
  "inverted:invertscrolling=true"
  "flat:wheelacceleration=0"
  "no-momentum:useinertialscrolling=false"
  "compatibility:UseCompatibilyModus=true"
  "hold:HoldAndScrollEnabled=true HoldAndScrollDelay=0.1"
  "coarse:pixelsperdetent=35 decelerationspeed=60"
)

for deliverable in coastwheel coastwheel-standard coastwheel-basic; do
  program=$build/builds/$deliverable
  for recording in "${recordings[@]}"; do
    name=$(basename "$recording" .evemu)
    for variant in "${variants[@]}"; do
      label=${variant%%:*}
      sets=()
      for pair in ${variant#*:}; do sets+=(--set "$pair"); done
      sets+=("${extra[@]}")
      base=$out/$deliverable/$name.$label
      mkdir -p "$out/$deliverable"
      # The exit status is part of the answer: a refused recording must stay refused.
      status=0
      "$program" --replay "$recording" "${sets[@]}" >"$base.txt" 2>"$base.err" || status=$?
      echo "$status" >>"$base.txt"
      status=0
      "$program" --replay "$recording" "${sets[@]}" --jsonl >"$base.jsonl" 2>/dev/null || status=$?
      echo "$status" >>"$base.jsonl"
    done
    # --filter reads one device's records; a recording of a wheel device makes its input.
    if grep -q '^E: .* 0002 000[6-8b] \|^E: .* 0002 000c ' "$recording"; then
      for variant in "${variants[0]}" "${variants[1]}" "${variants[2]}"; do
        label=${variant%%:*}
        sets=(--set useinertialscrolling=true)
        for pair in ${variant#*:}; do sets+=(--set "$pair"); done
        sets+=("${extra[@]}")
        status=0
        python3 "$source_dir/scripts/evemu_records.py" encode "$recording" |
          "$program" --filter "${sets[@]}" 2>/dev/null |
          python3 "$source_dir/scripts/evemu_records.py" decode >"$out/$deliverable/$name.$label.filter" || status=$?
        echo "$status" >>"$out/$deliverable/$name.$label.filter"
      done
    fi
  done
done
echo "$(find "$out" -type f | wc -l) outputs in $out"
