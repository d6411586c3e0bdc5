# The layers kept by a real build: a small project of two shared libraries,
# low and high on it, declared with the project's own layer functions and link
# flags, configured and built once as it stands and once for each way of
# going around the layers, which must fail where it says. Run with WORK, a
# scratch folder, and GENERATOR, the generator to build with.

cmake_minimum_required(VERSION 3.25)

set(modules "${CMAKE_CURRENT_LIST_DIR}/..")

# Writes the project into <dir>, with <low_source> as the low library's source,
# <support_source> as the header of the test support made for the low layer
# and built on it, and, when <stray> is set, a source in a folder no layer
# names.
function(write_project dir low_source support_source stray)
  file(REMOVE_RECURSE "${dir}")
  file(WRITE "${dir}/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(layer_probe CXX)
include(${modules}/GutTargets.cmake)
include(${modules}/GutLayers.cmake)
include(${modules}/GutLinking.cmake)
set(GUT_INCLUDE_ROOT \${PROJECT_SOURCE_DIR}/gut/components)
add_subdirectory(gut/components/low)
add_subdirectory(gut/components/high)
gut_test_support(gut/testsupport/low FOR low ON low)
gut_check_test_support()
")
  file(WRITE "${dir}/gut/testsupport/low/LowHelper.h" "${support_source}")
  file(WRITE "${dir}/gut/components/low/CMakeLists.txt" "
gut_layers(LAYER low base)
gut_collect_sources(low_sources \${GUT_LAYER_FOLDERS})
add_library(low SHARED \${low_sources})
target_include_directories(low PUBLIC \${GUT_INCLUDE_ROOT})
gut_check_layers(low \${GUT_LAYER_NAMES})
")
  file(WRITE "${dir}/gut/components/low/base/base.h" "#pragma once\nint LowValue();\n")
  file(WRITE "${dir}/gut/components/low/base/base.cpp" "${low_source}")
  if(stray)
    file(WRITE "${dir}/gut/components/low/stray/loose.cpp" "int Loose() { return 1; }\n")
  endif()
  file(WRITE "${dir}/gut/components/high/CMakeLists.txt" "
gut_layers(LAYER high top ON low)
gut_collect_sources(high_sources \${GUT_LAYER_FOLDERS})
add_library(high SHARED \${high_sources})
target_include_directories(high PUBLIC \${GUT_INCLUDE_ROOT})
target_link_libraries(high PUBLIC low)
gut_check_layers(high \${GUT_LAYER_NAMES})
")
  file(WRITE "${dir}/gut/components/high/top/top.h" "#pragma once\nint HighValue();\n")
  file(WRITE "${dir}/gut/components/high/top/top.cpp"
       "#include \"high/top/top.h\"\n#include \"low/base/base.h\"\nint HighValue() { return LowValue() + 1; }\n")
endfunction()

# The low library's source in each case (kept out of the table, whose
# fields a semicolon would split).
set(source_layered "#include \"low/base/base.h\"\nint LowValue() { return 1; }\n")
set(source_macro "#define LOW_HEADER \"low/base/base.h\"\n#include LOW_HEADER\nint LowValue() { return 1; }\n")
set(source_upward_include "#include \"high/top/top.h\"\nint LowValue() { return HighValue(); }\n")
set(source_upward_call "int HighValue();\nint LowValue() { return HighValue() - 1; }\n")
set(support_layered "#pragma once\n#include \"low/base/base.h\"\n")
set(support_upward "#pragma once\n#include \"high/top/top.h\"\n")
# name | source | test support | stray folder | step that must fail (none,
# configure, build) | text the output must hold
set(cases
  "layered|layered|layered|0|none|"
  "unlayered folder|layered|layered|1|configure|belongs to no layer"
  "macro include|macro|layered|0|build|named by a macro"
  "upward include|upward_include|layered|0|build|of no layer below low"
  "upward call|upward_call|layered|0|build|HighValue"
  "test support upward include|layered|upward|0|build|LowHelper.h:2: error: includes \"high/top/top.h\" of layer high"
)

set(failed FALSE)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 source)
  set(source "${source_${source}}")
  list(GET fields 2 support)
  set(support "${support_${support}}")
  list(GET fields 3 stray)
  list(GET fields 4 fails)
  list(GET fields 5 pattern)
  string(MAKE_C_IDENTIFIER "${name}" folder)
  set(dir "${WORK}/${folder}")
  write_project("${dir}" "${source}" "${support}" ${stray})
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${dir}" -B "${dir}/build" -G "${GENERATOR}"
                  RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(failed_at none)
  if(NOT configured EQUAL 0)
    set(failed_at configure)
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${dir}/build"
                    RESULT_VARIABLE built OUTPUT_VARIABLE build_out ERROR_VARIABLE build_out)
    string(APPEND out "${build_out}")
    if(NOT built EQUAL 0)
      set(failed_at build)
    endif()
  endif()
  if(NOT failed_at STREQUAL fails)
    message(SEND_ERROR "${name}: failed at '${failed_at}', expected '${fails}':\n${out}")
    set(failed TRUE)
  elseif(pattern)
    string(FIND "${out}" "${pattern}" at)
    if(at LESS 0)
      message(SEND_ERROR "${name}: the output lacks '${pattern}':\n${out}")
      set(failed TRUE)
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")

if(failed)
  message(FATAL_ERROR "layer build cases failed")
endif()
