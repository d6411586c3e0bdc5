# Library and test targets that pick up their sources from their folders, so
# that adding a source or a test file needs no change to the build files.

# Sources of a library below the given folders, leaving out tests, benchmarks
# and fuzz targets.
function(gut_collect_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    # Matched below the library's folder: the checkout's own path may hold these names.
    foreach(source IN LISTS found)
      file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${source})
      if(NOT rel MATCHES "(^|/)(tests|bench|fuzz)/")
        list(APPEND all ${source})
      endif()
    endforeach()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# A folder's path below gut/ as target names start with it: the libraries'
# without their "components/" (system/os), the programs with "programs/".
function(gut_target_stem out dir)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/gut ${dir})
  string(REGEX REPLACE "^components/" "" rel ${rel})
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# One fuzz target per *Fuzz.cpp file of a fuzz/ folder, named after the folder
# path and the file, linked with the folder's other sources. With GUT_FUZZ it
# is a libFuzzer program (scripts/fuzz); otherwise it gets the replay main, and
# CTest writes its seeds and runs it over them and over the regression inputs
# in the folder named after the file (the crashes fuzzing found).
function(gut_add_fuzz_targets dir)
  set(libraries ${ARGN})
  file(GLOB target_sources CONFIGURE_DEPENDS ${dir}/*Fuzz.cpp)
  file(GLOB shared_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(target_sources)
    list(REMOVE_ITEM shared_sources ${target_sources})
  endif()
  gut_target_stem(rel ${dir})
  string(REGEX REPLACE "/fuzz$" "" rel ${rel})
  string(REPLACE "/" "_" prefix ${rel})
  # The folder's other sources are compiled once for all its targets.
  if(shared_sources)
    add_library(${prefix}_fuzz_shared OBJECT ${shared_sources})
    target_link_libraries(${prefix}_fuzz_shared PUBLIC ${libraries} gut_testsupport)
  endif()
  foreach(source IN LISTS target_sources)
    get_filename_component(stem ${source} NAME_WE)
    set(name ${prefix}_${stem})
    add_executable(${name} ${source})
    set_target_properties(${name} PROPERTIES GUT_FUZZ_PROGRAM TRUE)
    target_link_libraries(${name} PRIVATE ${libraries} gut_fuzz_support)
    if(shared_sources)
      target_link_libraries(${name} PRIVATE ${prefix}_fuzz_shared)
    endif()
    if(GUT_FUZZ)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
      continue()
    endif()
    target_link_libraries(${name} PRIVATE gut_fuzz_replay)
    set(seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/${name})
    add_test(NAME ${name}.seeds COMMAND ${name} --write-seeds=${seeds})
    set_tests_properties(${name}.seeds PROPERTIES FIXTURES_SETUP ${name})
    file(GLOB regressions CONFIGURE_DEPENDS ${dir}/${stem}/*)
    add_test(NAME ${name}.replay COMMAND ${name} ${seeds} ${regressions})
    set_tests_properties(${name}.replay PROPERTIES FIXTURES_REQUIRED ${name}
                         ENVIRONMENT "GUT_NO_SHUTDOWN=1;GUT_NO_REBOOT=1")
  endforeach()
endfunction()

# gut_add_tests(<library> <folder>... [COUNTING_NEW] [SUPPORT <test support library>...]):
# one test program for the library, named after its folder (system_tests,
# hardware_dravik_tests), from the tests/ folders below the given folders,
# run through CTest a suite's short cases together (GutDiscoverTests.cmake); benchmarks and fuzz targets from
# the bench/ and fuzz/ folders, one program per folder and per target. Each
# links the library, the system's test support and the test support libraries
# named. COUNTING_NEW gives the test program the counting operator new of
# testsupport/system/AllocationCounter.h, which a program may define once
# only, however many of its tests count. Sets GUT_TEST_PROGRAM in the caller's
# scope to the test program's name, or to nothing when the library has no tests.
function(gut_add_tests library)
  cmake_parse_arguments(PARSE_ARGV 1 arg "COUNTING_NEW" "" "SUPPORT")
  set(test_sources)
  foreach(dir IN LISTS arg_UNPARSED_ARGUMENTS)
    file(GLOB_RECURSE test_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
    list(APPEND test_dirs ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/tests)
    list(REMOVE_DUPLICATES test_dirs)
    foreach(td IN LISTS test_dirs)
      if(IS_DIRECTORY ${td} AND td MATCHES "/tests$")
        file(GLOB found CONFIGURE_DEPENDS ${td}/*.cpp)
        list(APPEND test_sources ${found})
      endif()
      if(IS_DIRECTORY ${td} AND td MATCHES "/fuzz$")
        gut_add_fuzz_targets(${td} ${library} ${arg_SUPPORT})
      endif()
      if(GUT_BENCHMARKS AND IS_DIRECTORY ${td} AND td MATCHES "/bench$")
        file(GLOB bench_sources CONFIGURE_DEPENDS ${td}/*.cpp)
        if(bench_sources)
          gut_target_stem(rel ${td})
          string(REGEX REPLACE "/bench$" "" rel ${rel})
          string(REPLACE "/" "_" name ${rel})
          add_executable(${name}_bench ${bench_sources})
          target_link_libraries(${name}_bench PRIVATE ${library} gut_testsupport ${arg_SUPPORT} gut_bench_main
                                benchmark::benchmark)
          # Built only for measuring, source by source: their file-local
          # names need not differ across one folder.
          set_target_properties(${name}_bench PROPERTIES GUT_BENCH_PROGRAM TRUE)
        endif()
      endif()
    endforeach()
  endforeach()
  set(GUT_TEST_PROGRAM "" PARENT_SCOPE)
  if(NOT test_sources)
    return()
  endif()
  list(REMOVE_DUPLICATES test_sources)
  gut_target_stem(rel ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name ${rel})
  set(name "${name}_tests")
  if(arg_COUNTING_NEW)
    set(counting ${CMAKE_CURRENT_BINARY_DIR}/${name}_counting_new.cpp)
    file(CONFIGURE OUTPUT ${counting} CONTENT
         "#include \"testsupport/system/AllocationCounter.h\"\n\nGUT_TESTSUPPORT_COUNTING_NEW\n")
    list(APPEND test_sources ${counting})
  endif()
  add_executable(${name} ${test_sources})
  set_target_properties(${name} PROPERTIES AUTOMOC ON GUT_TEST_PROGRAM ON)
  target_link_libraries(${name} PRIVATE ${library} gut_testsupport ${arg_SUPPORT} gut_test_main GTest::gmock)
  # CTest starts the program once a test case, thousands of times a run: a
  # position-dependent program has no relocations of its own to apply at each
  # start (a ninth of a sanitizer start). ThreadSanitizer keeps its PIE.
  if(NOT GUT_TSAN)
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  # The program's test cases, listed by CTest before it runs any test where
  # the program, its lists of costs and of suites alone or the script are
  # newer than the last listing (cmake/GutDiscoverTests.cmake).
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  set(discover ${PROJECT_SOURCE_DIR}/cmake/GutDiscoverTests.cmake)
  set(costs ${PROJECT_SOURCE_DIR}/cmake/TestCosts.txt)
  set(alone ${PROJECT_SOURCE_DIR}/cmake/TestAlone.txt)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(program [==[$<TARGET_FILE:${name}>]==])
set(listing [==[${ctest_file}]==])
if(EXISTS \"\${program}\")
  foreach(input \"\${program}\" [==[${discover}]==] [==[${costs}]==] [==[${alone}]==])
    if(NOT EXISTS \"\${listing}\" OR \"\${input}\" IS_NEWER_THAN \"\${listing}\")
      execute_process(COMMAND [==[${CMAKE_COMMAND}]==] -D \"PROGRAM=\${program}\" -D \"OUTPUT=\${listing}\"
                      -D [==[WORKDIR=${CMAKE_CURRENT_BINARY_DIR}]==] -D [==[COSTS=${costs}]==]
                      -D [==[ALONE=${alone}]==] -P [==[${discover}]==] RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        file(REMOVE \"\${listing}\")
      endif()
      break()
    endif()
  endforeach()
endif()
if(EXISTS \"\${listing}\")
  include(\"\${listing}\")
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  # After the discovered tests are known to CTest, their costs, so that the
  # long ones start first on a fresh build tree too.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_SOURCE_DIR}/cmake/TestCosts.cmake)
  set(GUT_TEST_PROGRAM ${name} PARENT_SCOPE)
endfunction()
