#!/usr/bin/env bash
# Proves that a change kept the engine's behaviour: builds REF (a commit; default the
# reference below) beside the work tree's build, snapshots both with behaviour_snapshot.sh,
# and fails on the first difference.
#   scripts/compare_behaviour.sh [REF] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
# The last commit before the wheel pipeline and the controller were restructured.
ref=${1:-f341824}
build=${2:-${COASTWHEEL_BUILD_DIR:-build}}
work=${COASTWHEEL_COMPARE_DIR:-/tmp/coastwheel-compare}
ref_sha=$(git rev-parse --verify "$ref^{commit}")
ref_tree=$work/tree-$ref_sha
ref_build=$work/build-$ref_sha

if [ ! -x "$ref_build/builds/coastwheel-basic" ]; then
  rm -rf "$ref_tree"
  mkdir -p "$ref_tree"
  git archive "$ref_sha" | tar -x -C "$ref_tree"
  cmake -S "$ref_tree" -B "$ref_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$ref_build" --parallel "$(nproc)" --target coastwheel coastwheel-standard coastwheel-basic coastwheel_qt_module >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target coastwheel coastwheel-standard coastwheel-basic coastwheel_qt_module >/dev/null

rm -rf "$work/before" "$work/after"
scripts/behaviour_snapshot.sh "$ref_build" "$work/before"
scripts/behaviour_snapshot.sh "$build" "$work/after"
# The recordings' paths are the same in both trees only once the trees' own names are taken out
# (of both snapshots: either may read a recording of either tree). sed -i cannot edit /dev/null,
# so only the files that name a tree go to it.
for tree in "$ref_tree" "$(pwd)"; do
  { grep -rlZ "$tree" "$work/before" "$work/after" || true; } | xargs -0 -r sed -i "s|$tree|SOURCE|g"
done
if diff -r "$work/before" "$work/after" >"$work/diff"; then
  echo "behaviour identical to $ref: $(find "$work/after" -type f | wc -l) outputs"
else
  echo "behaviour differs from $ref ($(grep -c '^diff' "$work/diff") files); the first lines:" >&2
  head -40 "$work/diff" >&2
  exit 1
fi
