# Sourced by scripts/sanitize.sh and fuzz/run.sh. One clang build with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage serves both the whole test suite and the
# fuzz targets, so neither compiles the code a second time; the same options in both scripts
# keep the build from being configured anew.

sanitizer_compiler=${COASTWHEEL_SANITIZE_CXX:-clang++-14}
asan_build_dir=${COASTWHEEL_ASAN_BUILD_DIR:-build-asan}
tsan_build_dir=${COASTWHEEL_TSAN_BUILD_DIR:-build-tsan}

# halt_on_error and no recovery: the first report ends the process, which fails its test or run.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=$PWD/scripts/asan-suppressions.txt
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# configure_sanitizer_build DIR SANITIZERS FUZZ(ON|OFF)
configure_sanitizer_build() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$sanitizer_compiler" \
    -DCOASTWHEEL_SANITIZE="$2" -DCOASTWHEEL_FUZZ="$3" -DCOASTWHEEL_BUILD_BENCHMARKS=OFF >/dev/null
}

configure_asan_build() { configure_sanitizer_build "$asan_build_dir" 'address;undefined' ON; }
configure_tsan_build() { configure_sanitizer_build "$tsan_build_dir" thread OFF; }
