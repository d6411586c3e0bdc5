# Library and test targets that pick up their sources from their folders, so
# that adding a source or a test file needs no change to the build files.

# Sources of a library below the given folders, leaving out tests and benchmarks.
function(gut_collect_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(FILTER found EXCLUDE REGEX "/(tests|bench)/")
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# One test program per tests/ folder below the given folders, named after the
# folder path, run through CTest one test case at a time.
function(gut_add_tests library)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE test_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
    list(APPEND test_dirs ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/tests)
    list(REMOVE_DUPLICATES test_dirs)
    foreach(td IN LISTS test_dirs)
      if(IS_DIRECTORY ${td} AND td MATCHES "/tests$")
        file(GLOB test_sources CONFIGURE_DEPENDS ${td}/*.cpp)
        if(test_sources)
          file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/gut/components ${td})
          string(REGEX REPLACE "/tests$" "" rel ${rel})
          string(REPLACE "/" "_" name ${rel})
          set(name "${name}_tests")
          add_executable(${name} ${test_sources})
          set_target_properties(${name} PROPERTIES AUTOMOC ON)
          target_link_libraries(${name} PRIVATE ${library} gut_testsupport gut_test_main GTest::gmock)
          gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                               PROPERTIES ENVIRONMENT "GUT_NO_SHUTDOWN=1;GUT_NO_REBOOT=1")
        endif()
      endif()
      if(GUT_BENCHMARKS AND IS_DIRECTORY ${td} AND td MATCHES "/bench$")
        file(GLOB bench_sources CONFIGURE_DEPENDS ${td}/*.cpp)
        if(bench_sources)
          file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/gut/components ${td})
          string(REGEX REPLACE "/bench$" "" rel ${rel})
          string(REPLACE "/" "_" name ${rel})
          add_executable(${name}_bench ${bench_sources})
          target_link_libraries(${name}_bench PRIVATE ${library} gut_bench_main benchmark::benchmark)
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
