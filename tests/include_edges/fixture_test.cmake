# The include-edge check on a small tree with one of each fault (fixture/manifest.cmake): it must
# fail and name exactly these faults, and accept the edges that are linked.
#   cmake -DCHECK=cmake/check_include_edges.cmake -DFIXTURE=<this folder> -P fixture_test.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${FIXTURE}/fixture/manifest.cmake -DSOURCE_DIR=${FIXTURE}/fixture
          -DHELPER_FOLDERS=support -DPORTABLE_FOLDERS=portable -DNATIVE_FOLDER=low -P ${CHECK}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with faults:\n${output}")
endif()
string(REPLACE "\n" ";" lines "${output}")
list(FILTER lines INCLUDE REGEX "^(include without link|header of no one target|link cycle|portable code links [^:]+): ")
list(SORT lines)
file(STRINGS ${FIXTURE}/expected_findings.txt expected)
list(SORT expected)
if(NOT lines STREQUAL expected)
  list(JOIN lines "\n" found)
  list(JOIN expected "\n" wanted)
  message(FATAL_ERROR "the check found:\n${found}\n\nbut the fixture has:\n${wanted}")
endif()
