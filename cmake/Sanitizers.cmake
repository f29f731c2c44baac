# Sanitizer and fuzzing instrumentation for every target of ours.
#   COASTWHEEL_SANITIZE: a list of sanitizers, "address;undefined" or "thread" (empty: none).
#   COASTWHEEL_FUZZ: also instrument for libFuzzer (clang only) and build the targets of fuzz/
#   with it. The coverage hooks cost the tests little, so one build with "address;undefined" and
#   COASTWHEEL_FUZZ serves both the sanitizer test run and the fuzzers.
# Flags go on the directory, so each library, test and executable of the project gets them;
# imported libraries are used as they were built.

set(COASTWHEEL_SANITIZE "" CACHE STRING "Sanitizers for every target: address;undefined or thread")
option(COASTWHEEL_FUZZ "Build the libFuzzer targets of fuzz/ (clang)" OFF)

if(COASTWHEEL_SANITIZE)
  if("thread" IN_LIST COASTWHEEL_SANITIZE AND ("address" IN_LIST COASTWHEEL_SANITIZE OR "leak" IN_LIST COASTWHEEL_SANITIZE))
    message(FATAL_ERROR "COASTWHEEL_SANITIZE: thread cannot be combined with address or leak")
  endif()
  set(sanitizers ${COASTWHEEL_SANITIZE})
  # GCC leaves float-to-integer overflow out of "undefined"; the engine's saturating casts rely on it.
  if("undefined" IN_LIST sanitizers AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND sanitizers float-cast-overflow)
  endif()
  list(JOIN sanitizers "," sanitizer_list)
  add_compile_options(-fsanitize=${sanitizer_list} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${sanitizer_list} -fno-sanitize-recover=all)
endif()

if(COASTWHEEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "COASTWHEEL_FUZZ needs clang (libFuzzer); configure with CXX=clang++")
  endif()
  # Coverage for the libraries; the fuzz executables link libFuzzer's main themselves.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
