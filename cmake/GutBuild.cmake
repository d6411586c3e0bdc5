# How the tree compiles and links, chosen once for every target: the cost of
# a build grows with the tree, so what each source costs is kept low here
# rather than in each library's CMakeLists.txt.

include(CheckLinkerFlag)

# ccache takes sources compiled with a precompiled header only when told that
# its definitions and the time macros (GUT_SOURCE_FILE's __DATE__) need not be
# hashed; gcc names the header it loaded in its preprocessed output only with
# -fpch-preprocess, which ccache hashes in its stead.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fpch-preprocess)
endif()

# gcc collects its garbage each time its heap grows past a threshold that it
# caps at 128 MB: 5 to 7 % of the largest batches' compile time by its own
# report, for memory that is freed at the end anyway.
# From 1 GB on, most translation units end before the first collection; the
# largest peaks at about 1.5 GB instead of 1.05.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-heapsize=1048576)
endif()

# lld links the test programs several times faster than ld.bfd.
check_linker_flag(CXX -fuse-ld=lld GUT_HAVE_LLD)
if(GUT_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The sanitizer builds report file, line and function, which line tables
# give; full debug information only makes their objects and links larger.
if(GUT_SANITIZE OR GUT_TSAN)
  add_compile_options(-g1)
endif()
# The sanitizers instrument the libraries at -O1 as at -O2, and -O1 is the
# level their authors advise; gcc compiles them so in two thirds of the time.
if(GUT_SANITIZE)
  add_compile_options(-O1)
endif()
# The test programs' own code keeps AddressSanitizer and UBSan but for its
# null and alignment checks: unoptimised, gcc puts one before nearly every
# access that GoogleTest's macros make, which takes a quarter of the programs'
# compile time. A null access still stops at AddressSanitizer's SEGV report;
# the libraries keep every check.
set(GUT_PROGRAM_SANITIZE_OPTIONS -fno-sanitize=null,alignment)
# Unoptimised, each access gcc checks inline is a dozen instructions to
# compile; a call to AddressSanitizer's check function makes the same check
# and report. The test batches compile in 3 to 14 % less time so; the
# libraries, optimised, keep checks inline (no gain in their compile time,
# and they do most of the tests' work).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND GUT_PROGRAM_SANITIZE_OPTIONS --param=asan-instrumentation-with-call-threshold=0)
endif()

# Precompiled headers for the standard library and Qt headers that most
# sources include, built once and taken by every target that links Qt: one
# for the libraries, one with GoogleTest for the programs that link it, and
# one without it for the fuzz targets, whose one source each would load
# GoogleTest's part for nothing (a quarter of their compile time). Qt's
# targets compile everything position-independent, so both serve code of
# either kind. The project's own headers stay out, so that changing one
# rebuilds only its includers.
set(GUT_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <exception> <filesystem> <fstream> <functional> <future> <limits> <list> <map>
  <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string> <string_view> <thread>
  <type_traits> <utility> <vector>
  <QByteArray> <QCoreApplication> <QList> <QMetaType> <QObject> <QString>)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/gut_pch.cpp CONTENT "// The source the precompiled headers are built with.\n")
add_library(gut_pch_library OBJECT ${CMAKE_BINARY_DIR}/gut_pch.cpp)
target_link_libraries(gut_pch_library PRIVATE Qt6::Core)
target_precompile_headers(gut_pch_library PRIVATE ${GUT_PCH_HEADERS})
add_library(gut_pch_program OBJECT ${CMAKE_BINARY_DIR}/gut_pch.cpp)
target_link_libraries(gut_pch_program PRIVATE Qt6::Core GTest::gmock)
target_precompile_headers(gut_pch_program PRIVATE ${GUT_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
# Linked as the fuzz targets are, for their flags and definitions.
add_library(gut_pch_fuzz OBJECT ${CMAKE_BINARY_DIR}/gut_pch.cpp)
target_link_libraries(gut_pch_fuzz PRIVATE Qt6::Core GTest::gtest)
target_precompile_headers(gut_pch_fuzz PRIVATE ${GUT_PCH_HEADERS})
# gcc takes a precompiled header's optimisation options over those of the
# source that loads it, so a library with compile options of its own
# (libmerrow's -fno-semantic-interposition) gets a header made with them,
# one for each set of options.
function(gut_pch_library_for target out)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_property(common DIRECTORY ${source_dir} PROPERTY COMPILE_OPTIONS)
  if(options AND common)
    list(REMOVE_ITEM options ${common})
  endif()
  if(NOT options)
    set(${out} gut_pch_library PARENT_SCOPE)
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${options}" key)
  set(pch gut_pch_library_${key})
  if(NOT TARGET ${pch})
    add_library(${pch} OBJECT ${CMAKE_BINARY_DIR}/gut_pch.cpp)
    target_link_libraries(${pch} PRIVATE Qt6::Core)
    target_compile_options(${pch} PRIVATE ${options})
    target_precompile_headers(${pch} PRIVATE ${GUT_PCH_HEADERS})
  endif()
  set(${out} ${pch} PARENT_SCOPE)
endfunction()
foreach(pch gut_pch_program gut_pch_fuzz)
  if(GUT_SANITIZE OR GUT_TSAN)
    target_compile_options(${pch} PRIVATE -O0)
  endif()
  if(GUT_SANITIZE)
    target_compile_options(${pch} PRIVATE ${GUT_PROGRAM_SANITIZE_OPTIONS})
  endif()
endforeach()

# Whether the target links the library, directly or through those it links.
function(gut_links target library out)
  set(queue ${target})
  set(seen)
  set(found FALSE)
  while(queue AND NOT found)
    list(POP_FRONT queue item)
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    if(item STREQUAL library)
      set(found TRUE)
      break()
    endif()
    get_target_property(type ${item} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${item} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      if(NOT link MATCHES "[$<>]")
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The targets defined in a folder and the folders below it.
function(gut_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    gut_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# gut_gcc12_false_warnings(<warning>... SOURCES <source>...): quiets the named
# warnings for the named sources of the calling folder, in gcc 12's optimised
# (-O3) builds only. There gcc reports copies past the end of a buffer, or
# overlapping, inside <string> (a concatenation: stringop-overflow, and with
# it quieted array-bounds, then restrict) and reads of a string in an
# std::optional as uninitialised (maybe-uninitialized), on paths its own
# inlining made and the code never takes: known false positives of gcc 12.
# Every other build keeps the warnings and batches the sources as before.
function(gut_gcc12_false_warnings)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "SOURCES")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13 AND CMAKE_BUILD_TYPE STREQUAL "Release")
    list(TRANSFORM arg_UNPARSED_ARGUMENTS PREPEND -Wno-)
    set_property(SOURCE ${arg_SOURCES} APPEND PROPERTY COMPILE_OPTIONS ${arg_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# gut_unity_batches(<target> <size> [POOL]): compiles the target's sources in
# batches of up to <size> sources of one folder, each batch one translation
# unit, so that the headers and the inline code they share compile once a
# batch instead of once a source. The file-local names of one folder's
# sources must differ; a source added to a folder changes the batches of that
# folder only. With POOL, the folders of fewer sources than a batch are
# batched together in path order instead, so the file-local names of all of
# them must differ, and a source added to one shifts the pooled batches after it.
function(gut_unity_batches target size)
  cmake_parse_arguments(PARSE_ARGV 2 arg "POOL" "" "")
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(dirs)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "[$<>]")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    get_filename_component(dir "${path}" DIRECTORY)
    file(RELATIVE_PATH dir "${source_dir}" "${dir}")
    string(MAKE_C_IDENTIFIER "sources/${dir}" key)
    if(NOT key IN_LIST dirs)
      list(APPEND dirs ${key})
      set(in_${key})
    endif()
    list(APPEND in_${key} "${path}")
  endforeach()
  if(arg_POOL)
    set(pooled)
    foreach(key IN LISTS dirs)
      list(LENGTH in_${key} count)
      if(count LESS size)
        list(APPEND pooled ${in_${key}})
        list(REMOVE_ITEM dirs ${key})
      endif()
    endforeach()
    if(pooled)
      list(APPEND dirs pooled)
      set(in_pooled ${pooled})
    endif()
  endif()
  set(batched FALSE)
  foreach(key IN LISTS dirs)
    list(LENGTH in_${key} count)
    if(count LESS 2)
      continue()
    endif()
    list(SORT in_${key})
    set(index 0)
    foreach(path IN LISTS in_${key})
      math(EXPR batch "${index} / ${size}")
      set_property(SOURCE "${path}" TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP "${key}_${batch}")
      math(EXPR index "${index} + 1")
    endforeach()
    set(batched TRUE)
  endforeach()
  if(batched)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # A class defined in a source is one defined in an included file to gcc
    # once sources are combined: its warning for headers does not apply.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# gut_speed_up_targets(): gives every target of the tree its precompiled
# headers, batches and options. Called once, after every folder.
function(gut_speed_up_targets)
  gut_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    if(target MATCHES "^gut_pch_")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    gut_links(${target} Qt6::Core qt)
    gut_links(${target} GTest::gtest gtest)
    get_target_property(fuzz_program ${target} GUT_FUZZ_PROGRAM)
    if(qt AND fuzz_program)
      target_precompile_headers(${target} REUSE_FROM gut_pch_fuzz)
    elseif(qt AND type STREQUAL "EXECUTABLE" AND gtest)
      target_precompile_headers(${target} REUSE_FROM gut_pch_program)
    elseif(qt AND NOT type STREQUAL "EXECUTABLE")
      gut_pch_library_for(${target} pch)
      target_precompile_headers(${target} REUSE_FROM ${pch})
    endif()
    # The sanitizer builds check the libraries as they run optimised; the
    # programs' own code, GoogleTest's templates above all, runs little and is
    # compiled unoptimised there, in about two thirds of the time of -O1.
    # Their precompiled header is made alike, since gcc takes one only at
    # the optimisation it was made with.
    get_target_property(test_program ${target} GUT_TEST_PROGRAM)
    get_target_property(program_pch ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if((test_program OR program_pch MATCHES "^gut_pch_(program|fuzz)$") AND (GUT_SANITIZE OR GUT_TSAN))
      target_compile_options(${target} PRIVATE -O0)
    endif()
    if((test_program OR program_pch MATCHES "^gut_pch_(program|fuzz)$") AND GUT_SANITIZE)
      target_compile_options(${target} PRIVATE ${GUT_PROGRAM_SANITIZE_OPTIONS})
    endif()
    # A test program's classes for moc sit in its sources, which include
    # their .moc files, so its moc collection is all but empty; with the
    # precompiled header gcc still instantiates the templates the header's
    # inline code uses, about a second a program for an empty unit.
    get_target_property(automoc ${target} AUTOMOC)
    if(test_program AND automoc)
      get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
      if(NOT autogen_dir)
        get_target_property(binary_dir ${target} BINARY_DIR)
        set(autogen_dir ${binary_dir}/${target}_autogen)
      endif()
      set_property(SOURCE ${autogen_dir}/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                   PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    endif()
    # Test programs too: their sources parse the same test framework and
    # library headers, and instantiate the same assertion templates, so a
    # batch costs little more than one of its sources: sixteen unoptimised
    # test sources as one cost about a quarter less than as two batches of
    # eight, and a program's small folders pooled about a third less than
    # alone. A library's optimised sources cost most of their batch's time
    # themselves (less than a tenth saved at sixteen).
    get_target_property(bench_program ${target} GUT_BENCH_PROGRAM)
    if((NOT DEFINED CMAKE_UNITY_BUILD OR CMAKE_UNITY_BUILD) AND NOT bench_program)
      if(test_program)
        gut_unity_batches(${target} 16 POOL)
      else()
        gut_unity_batches(${target} 8)
      endif()
    endif()
  endforeach()
endfunction()
