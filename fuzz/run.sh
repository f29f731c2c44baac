#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-asan, the sanitizer build of
# scripts/sanitize.sh, and runs each for SECONDS, several at once. New inputs go to
# build-asan/fuzz-corpus/<target>; fuzz/corpus/<target> holds the hand-made seeds. A crash, a
# sanitizer report or a broken invariant fails the run and leaves its input in
# build-asan/fuzz-artifacts/<target>/ (copy it to fuzz/regressions/<target>/ and add a test for it).
#   fuzz/run.sh SECONDS [TARGET...]
set -euo pipefail

cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(evemu_recording input_stream exec_line command_line controller
                                   settings_file filter_stream defaults_tool desktop_entry stream_tap window_layouts)
source scripts/sanitizer_build.sh
build_dir=$asan_build_dir

configure_asan_build
cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]/%/_fuzzer}"

# libFuzzer looks for leaks itself, input by input.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1

run_one() {
  local target=$1
  local work="$build_dir/fuzz-corpus/$target" artifacts="$build_dir/fuzz-artifacts/$target/"
  mkdir -p "$work" "$artifacts"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$artifacts")
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  if "$build_dir/fuzz/${target}_fuzzer" "${options[@]}" "$work" "fuzz/corpus/$target" \
       >"$build_dir/fuzz-$target.log" 2>&1; then
    echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$build_dir/fuzz-$target.log" | grep -o '[0-9]*$') executions, no finding"
  else
    echo "$target: FAILED, see $build_dir/fuzz-$target.log and $artifacts" >&2
    grep -m5 -E 'ERROR|runtime error|invariant violated' "$build_dir/fuzz-$target.log" >&2 || true
    return 1
  fi
}

status_dir=$(mktemp -d)
trap 'rm -rf "$status_dir"' EXIT
jobs=$(nproc)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  (run_one "$target" || touch "$status_dir/$target.failed") &
done
wait
failed=$(ls "$status_dir")
[ -z "$failed" ] || { echo "fuzzing found faults: $failed" >&2; exit 1; }
