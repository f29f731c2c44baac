#!/usr/bin/env bash
# Builds the tests with sanitizers (clang) and runs them; any report fails the run.
#   scripts/sanitize.sh [address|thread]...   (default: both)
#   address: every test, under AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan
#   thread:  the tests labelled "threads", under ThreadSanitizer, in build-tsan
set -euo pipefail

cd "$(dirname "$0")/.."
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)
compiler=${COASTWHEEL_SANITIZE_CXX:-clang++-14}
jobs=$(nproc)

configure() {
  local dir=$1 sanitizers=$2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
    -DCOASTWHEEL_SANITIZE="$sanitizers" -DCOASTWHEEL_BUILD_BENCHMARKS=OFF >/dev/null
}

# halt_on_error and no recovery: the first report ends the test process, and ctest fails it.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

for kind in "${kinds[@]}"; do
  case "$kind" in
    address)
      configure build-asan 'address;undefined'
      cmake --build build-asan --parallel "$jobs"
      (cd build-asan && ctest --output-on-failure --parallel "$jobs")
      ;;
    thread)
      configure build-tsan thread
      cmake --build build-tsan --parallel "$jobs" --target coastwheel_threaded_tests
      # Several times, since a race shows only when the threads meet.
      (cd build-tsan && ctest --output-on-failure --parallel "$jobs" -L threads --repeat until-fail:3)
      ;;
    *)
      echo "usage: $0 [address|thread]..." >&2
      exit 2
      ;;
  esac
done
