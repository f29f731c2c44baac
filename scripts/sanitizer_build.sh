# Sourced by scripts/sanitize.sh and fuzz/run.sh. One clang build with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage serves both the whole test suite and the
# fuzz targets, so neither compiles the code a second time; the same options in both scripts
# keep the build from being configured anew.

# The release's default clang++ (Debian 13 and later install it), else the newest versioned one
# (Debian 12 installs clang-14, whose clang++-14 is the only name it has).
default_sanitizer_compiler() {
  command -v clang++ && return
  compgen -c clang++- | grep -E '^clang\+\+-[0-9]+$' | sort -t- -k2 -n | tail -n 1
}
sanitizer_compiler=${COASTWHEEL_SANITIZE_CXX:-$(default_sanitizer_compiler)}
if [ -z "$sanitizer_compiler" ]; then
  echo "no clang++ found: install clang (scripts/dev.sh sanitize installs it), or name one in COASTWHEEL_SANITIZE_CXX" >&2
  return 2
fi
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
