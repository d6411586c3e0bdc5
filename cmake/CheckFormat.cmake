# Checks that every C++ source and header under gut/ reads as .clang-format
# writes it. Run with SOURCE_DIR, the project's root, and CLANG_FORMAT, the
# program. Fails naming each file that differs; `clang-format -i FILE` mends it.

cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/gut/*.cpp" "${SOURCE_DIR}/gut/*.h")
list(SORT sources)
# One run for all: a process per file takes longer than the test may.
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${sources}
                WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE report)
list(LENGTH sources count)
if(NOT result EQUAL 0)
  # Each difference is reported as "FILE:LINE:COLUMN: error: ...".
  string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error" places "${report}")
  set(unformatted)
  foreach(place IN LISTS places)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error$" "" file "${place}")
    list(APPEND unformatted "${file}")
  endforeach()
  list(REMOVE_DUPLICATES unformatted)
  list(JOIN unformatted "\n  " listed)
  message(FATAL_ERROR "not formatted as .clang-format asks (clang-format -i mends them):\n  ${listed}")
endif()
message(STATUS "${count} sources formatted")
