#!/usr/bin/env bash
# Proves that a change kept the engine's behaviour: builds REF (a commit; default the
# reference below) beside the work tree's build, snapshots both with behaviour_snapshot.sh,
# and fails on the first difference.
#   scripts/compare_behaviour.sh [REF] [BUILD_DIR]
# COMPARE_SET="KEY=VALUE ..." gives the work tree's build those settings in every run (the
# reference gets none): settings the reference does not have, put at the value that keeps the
# reference's behaviour, e.g. COMPARE_SET="clickstopsmomentum=false".
set -euo pipefail
cd "$(dirname "$0")/.."
# The last commit before the wheel pipeline and the controller were restructured.
ref=${1:-f341824}
build=${2:-${COASTWHEEL_BUILD_DIR:-build}}
work=${COASTWHEEL_COMPARE_DIR:-/tmp/coastwheel-compare}
ref_sha=$(git rev-parse --verify "$ref^{commit}")
ref_tree=$work/tree-$ref_sha
ref_build=$work/build-$ref_sha

# The reference's build is kept for the next comparison; one run at a time makes it.
mkdir -p "$work"
exec 9>"$work/.lock"
flock 9
if [ ! -x "$ref_build/builds/coastwheel-basic" ]; then
  rm -rf "$ref_tree"
  mkdir -p "$ref_tree"
  git archive "$ref_sha" | tar -x -C "$ref_tree"
  cmake -S "$ref_tree" -B "$ref_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$ref_build" --parallel "$(nproc)" --target coastwheel coastwheel-standard coastwheel-basic coastwheel_qt_module >/dev/null
fi
flock -u 9
cmake --build "$build" --parallel "$(nproc)" --target coastwheel coastwheel-standard coastwheel-basic coastwheel_qt_module >/dev/null

# Each comparison snapshots into a folder of its own, so that two can run at once.
snapshots=$(mktemp -d "$work/snapshots.XXXXXX")
trap 'rm -rf "$snapshots"' EXIT

scripts/behaviour_snapshot.sh "$ref_build" "$snapshots/before"
SNAPSHOT_SET=${COMPARE_SET:-} scripts/behaviour_snapshot.sh "$build" "$snapshots/after"
# Both snapshots read the recordings of this work tree, and the reference's messages may name
# its own tree: each tree's name is taken out. GNU sed refuses to edit /dev/null, so the files
# go through xargs, which runs nothing when there are none.
unname() { { grep -rlZ -e "$1" "$2" || true; } | xargs -0 -r sed -i "s|$1|SOURCE|g"; }
unname "$ref_tree" "$snapshots/before"
unname "$(pwd)" "$snapshots/before"
unname "$(pwd)" "$snapshots/after"
if diff -r "$snapshots/before" "$snapshots/after" >"$snapshots/diff"; then
  echo "behaviour identical to $ref: $(find "$snapshots/after" -type f | wc -l) outputs${COMPARE_SET:+ (this build with $COMPARE_SET)}"
else
  echo "behaviour differs from $ref ($(grep -c '^diff' "$snapshots/diff") files); the first lines:" >&2
  head -40 "$snapshots/diff" >&2
  cp "$snapshots/diff" "$work/last.diff" && echo "the whole difference: $work/last.diff" >&2
  exit 1
fi
