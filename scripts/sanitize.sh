#!/usr/bin/env bash
# Builds the tests with sanitizers (clang) and runs them; any report fails the run.
#   scripts/sanitize.sh [address|thread]...   (default: both)
#   address: every test, under AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan
#            (the build fuzz/run.sh uses too; the fuzz targets run over their seeds as tests)
#   thread:  the tests labelled "threads", under ThreadSanitizer, in build-tsan
set -euo pipefail

cd "$(dirname "$0")/.."
source scripts/sanitizer_build.sh
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)
jobs=$(nproc)

for kind in "${kinds[@]}"; do
  case "$kind" in
    address)
      configure_asan_build
      cmake --build "$asan_build_dir" --parallel "$jobs"
      (cd "$asan_build_dir" && ctest --output-on-failure --parallel "$jobs")
      ;;
    thread)
      configure_tsan_build
      cmake --build "$tsan_build_dir" --parallel "$jobs" --target coastwheel_threaded_tests
      # Several times, since a race shows only when the threads meet.
      (cd "$tsan_build_dir" && ctest --output-on-failure --parallel "$jobs" -L threads --repeat until-fail:3)
      ;;
    *)
      echo "usage: $0 [address|thread]..." >&2
      exit 2
      ;;
  esac
done
