# Run after a test program links (cmake -P): lists its test cases and writes
# the CTest file that declares them. A sanitizer program's start and exit cost
# more than most cases (the loader's relocations, the sanitizers' registration
# of the globals, the leak scan at the exit), so the cases of one suite run
# together, up to GUT_GROUP_SIZE of them or GUT_GROUP_SECONDS of the seconds
# TestCosts.txt gives them (a case it does not name counts as
# GUT_SHORT_SECONDS); a case of GUT_ALONE_SECONDS or more, and every case of a
# suite named in TestAlone.txt, runs in a process of its own.
#   -D PROGRAM=<test program> -D OUTPUT=<CTest file> -D WORKDIR=<directory>
#   -D COSTS=<TestCosts.txt> -D ALONE=<TestAlone.txt>
cmake_minimum_required(VERSION 3.25)
# The seconds in tenths, since math() is integral.
set(GUT_GROUP_SIZE 16)
set(GUT_GROUP_TENTHS 80)
set(GUT_ALONE_TENTHS 50)
set(GUT_SHORT_TENTHS 3)

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 60
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}${listing_errors}")
endif()

file(STRINGS "${COSTS}" cost_lines REGEX "^[0-9]")
foreach(line IN LISTS cost_lines)
  # A parameterised case's line ends with its parameter as a comment, which
  # is not part of the name.
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([0-9]+)(\\.([0-9]))?[0-9]* (.+)$")
    math(EXPR tenths "${CMAKE_MATCH_1} * 10 + 0${CMAKE_MATCH_3}")
    set("cost_${CMAKE_MATCH_4}" ${tenths})
  endif()
endforeach()
file(STRINGS "${ALONE}" alone_lines REGEX "^[^#]")
foreach(line IN LISTS alone_lines)
  string(STRIP "${line}" line)
  set("alone_${line}" TRUE)
endforeach()

set(script "")
set(properties "WORKING_DIRECTORY [==[${WORKDIR}]==] ENVIRONMENT [==[GUT_NO_SHUTDOWN=1;GUT_NO_REBOOT=1]==]")

# A test case alone keeps GoogleTest's skip as CTest's; a group passes or fails
# as a whole, since one case's skip must not hide another's failure.
macro(add_single test)
  string(APPEND script "add_test([==[${test}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${test}]==])\n"
         "set_tests_properties([==[${test}]==] PROPERTIES ${properties} "
         "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
endmacro()

set(group_tests "")
set(group_number 0)
set(group_tenths 0)
macro(flush_group)
  list(LENGTH group_tests count)
  if(count EQUAL 1)
    add_single(${group_tests})
  elseif(count GREATER 1)
    math(EXPR group_number "${group_number} + 1")
    set(name "${suite}.*")
    if(group_number GREATER 1)
      string(APPEND name ":${group_number}")
    endif()
    list(JOIN group_tests ":" filter)
    # CTest starts the costliest first.
    math(EXPR whole "${group_tenths} / 10")
    math(EXPR tenth "${group_tenths} % 10")
    string(APPEND script "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
           "set_tests_properties([==[${name}]==] PROPERTIES ${properties} COST ${whole}.${tenth})\n")
  endif()
  set(group_tests "")
  set(group_tenths 0)
endmacro()

# The listing: a suite's line ends with a dot, its cases follow indented by two
# spaces; a parameterised or typed one carries a "  # ..." comment after it.
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    flush_group()
    set(suite "${CMAKE_MATCH_1}")
    set(group_number 0)
  elseif(line MATCHES "^  ([^ ]+)$")
    set(test "${suite}.${CMAKE_MATCH_1}")
    set(cost ${GUT_SHORT_TENTHS})
    if(DEFINED "cost_${test}")
      set(cost ${cost_${test}})
    endif()
    if(DEFINED "alone_${suite}" OR cost GREATER_EQUAL GUT_ALONE_TENTHS)
      add_single(${test})
    else()
      list(APPEND group_tests ${test})
      math(EXPR group_tenths "${group_tenths} + ${cost}")
      list(LENGTH group_tests count)
      if(count EQUAL GUT_GROUP_SIZE OR group_tenths GREATER_EQUAL GUT_GROUP_TENTHS)
        flush_group()
      endif()
    endif()
  endif()
endforeach()
flush_group()

file(WRITE "${OUTPUT}" "${script}")
