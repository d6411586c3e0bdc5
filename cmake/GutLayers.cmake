# Include layers. A layer is a folder of sources (its sub-folders included)
# that builds on the layers named when it is declared, and through them on
# theirs. A source or header of a layer may include headers of its own layer
# and of the layers below it, and of no other folder of the tree; a lower
# layer that must call up owns a hook that the higher one fills. The check
# runs before the library builds, so an upward include fails the build.

set(GUT_LAYERS_MODULE_DIR ${CMAKE_CURRENT_LIST_DIR})

# gut_layer(<name> <folder> [ON <lower layer>...]): declares a layer. Lower
# layers are declared first, so the order of declaration is an order of the
# layers. A folder inside another layer's folder is a layer of its own.
function(gut_layer name folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ON")
  get_property(known GLOBAL PROPERTY GUT_LAYERS)
  if(name IN_LIST known)
    message(FATAL_ERROR "Layer ${name} is declared twice")
  endif()
  set(below)
  foreach(lower IN LISTS arg_ON)
    if(NOT lower IN_LIST known)
      message(FATAL_ERROR "Layer ${name} builds on ${lower}, which is not declared before it")
    endif()
    get_property(lower_below GLOBAL PROPERTY GUT_LAYER_${lower}_BELOW)
    list(APPEND below ${lower} ${lower_below})
  endforeach()
  list(REMOVE_DUPLICATES below)
  get_filename_component(folder "${folder}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL PROPERTY GUT_LAYER_${name}_DIR "${folder}")
  set_property(GLOBAL PROPERTY GUT_LAYER_${name}_BELOW "${below}")
  set_property(GLOBAL PROPERTY GUT_LAYER_${name}_ON "${arg_ON}")
  set_property(GLOBAL APPEND PROPERTY GUT_LAYERS ${name})
endfunction()

# gut_layers(LAYER <name> <folder> [ON <lower layer>...] ...): a library's
# table of layers, lowest first, each declared as gut_layer does. Every
# source and header of the library (the folder of the calling CMakeLists.txt,
# less its tests and the folders that build on their own) must lie in one of
# them, so a new folder cannot slip past the check. Sets GUT_LAYER_NAMES and
# GUT_LAYER_FOLDERS (relative to the calling folder) in the caller's scope.
function(gut_layers)
  set(names)
  set(folders)
  set(entry)
  foreach(word IN LISTS ARGN ITEMS LAYER)
    if(word STREQUAL "LAYER")
      if(entry)
        list(POP_FRONT entry name folder)
        gut_layer(${name} ${folder} ${entry})
        list(APPEND names ${name})
        list(APPEND folders ${folder})
      endif()
      set(entry)
    else()
      list(APPEND entry ${word})
    endif()
  endforeach()

  # Folders of their own: those with a CMakeLists.txt below this one.
  file(GLOB_RECURSE own_builds ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(own_dirs)
  foreach(build IN LISTS own_builds)
    get_filename_component(dir "${build}" DIRECTORY)
    list(APPEND own_dirs "${dir}")
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    if(rel MATCHES "(^|/)tests/")
      continue()
    endif()
    set(covered FALSE)
    foreach(dir IN LISTS own_dirs)
      string(FIND "${source}" "${dir}/" at)
      if(at EQUAL 0)
        set(covered TRUE)
      endif()
    endforeach()
    foreach(name IN LISTS names)
      get_property(dir GLOBAL PROPERTY GUT_LAYER_${name}_DIR)
      string(FIND "${source}" "${dir}/" at)
      if(at EQUAL 0)
        set(covered TRUE)
      endif()
    endforeach()
    if(NOT covered)
      get_filename_component(folder "${rel}" DIRECTORY)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${folder} belongs to no layer: "
                          "${rel} must lie in a folder of the library's table of layers")
    endif()
  endforeach()
  set(GUT_LAYER_NAMES ${names} PARENT_SCOPE)
  set(GUT_LAYER_FOLDERS ${folders} PARENT_SCOPE)
endfunction()

# gut_test_support(<folder> FOR <layer> ON <layer>...): helpers shared by test
# programs, made for the tests of the FOR layer and the layers above it, and
# built on the ON layers: their own sources and headers include only those
# layers and the layers below them, and the helpers made for one of those
# (gut_check_test_support checks them). A fuzz target or a benchmark belongs
# to the layer of its folder and may include, beside that layer and the
# layers below it, the helpers made for one of those layers; so a benchmark
# of a low layer cannot pull in the helpers of a high one. A folder inside
# another helpers' folder and declared itself is helpers of its own. A folder
# declared again, FOR alone, is made for that layer too: a layer on nothing,
# which has none of the others below it, names there the helpers it takes.
function(gut_test_support folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOR" "ON")
  get_filename_component(folder "${folder}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_property(support_dirs GLOBAL PROPERTY GUT_TEST_SUPPORT_DIRS)
  if(folder IN_LIST support_dirs AND NOT arg_ON)
    set_property(GLOBAL APPEND PROPERTY GUT_TEST_SUPPORT_${folder}_FOR "${arg_FOR}")
    return()
  endif()
  if(NOT arg_ON)
    message(FATAL_ERROR "Test support ${folder} names no layer it is built ON")
  endif()
  set_property(GLOBAL APPEND PROPERTY GUT_TEST_SUPPORT_DIRS "${folder}")
  set_property(GLOBAL PROPERTY GUT_TEST_SUPPORT_${folder}_FOR "${arg_FOR}")
  set_property(GLOBAL PROPERTY GUT_TEST_SUPPORT_${folder}_ON "${arg_ON}")
endfunction()

# The custom target <name> (in the default build when <all> is ALL) that runs
# the include check over <config>, the layers and their files as
# CheckLayers.cmake reads them, whenever one of the checked files changes.
function(gut_add_layer_check name all binary_dir config what)
  set(config_file "${binary_dir}/${name}.cmake")
  set(stamp "${binary_dir}/${name}.stamp")
  set(script "${GUT_LAYERS_MODULE_DIR}/CheckLayers.cmake")
  file(GENERATE OUTPUT "${config_file}" CONTENT "${config}")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DCONFIG=${config_file}" "-DTREE=${PROJECT_SOURCE_DIR}/gut" -P "${script}"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS ${ARGN} "${config_file}" "${script}"
    COMMENT "Checking the include layers of ${what}"
    VERBATIM)
  add_custom_target(${name} ${all} DEPENDS "${stamp}")
endfunction()

# gut_check_test_support(): once every layer and every helpers' folder is
# declared, checks the helpers' own sources and headers (their tests left
# out) as gut_check_layers checks a layer's fuzz targets: each may include the
# layers its folder is built ON and the layers below them, and the helpers
# made for one of those. The check is a target of the default build, on which
# the helpers' library waits, so an include above them fails the build.
function(gut_check_test_support)
  get_property(known GLOBAL PROPERTY GUT_LAYERS)
  get_property(support_dirs GLOBAL PROPERTY GUT_TEST_SUPPORT_DIRS)
  set(config "")
  foreach(layer IN LISTS known)
    get_property(dir GLOBAL PROPERTY GUT_LAYER_${layer}_DIR)
    string(APPEND config "set(layer_${layer}_dir \"${dir}\")\n")
  endforeach()
  string(APPEND config "set(known_layers \"${known}\")\n"
                       "set(test_support_dirs \"${support_dirs}\")\n"
                       "set(test_support_includes \"${PROJECT_SOURCE_DIR}/gut\")\n"
                       "set(include_dirs \"${GUT_INCLUDE_ROOT}\")\n")
  set(all_files)
  foreach(dir IN LISTS support_dirs)
    get_property(for GLOBAL PROPERTY GUT_TEST_SUPPORT_${dir}_FOR)
    get_property(on GLOBAL PROPERTY GUT_TEST_SUPPORT_${dir}_ON)
    string(APPEND config "set(\"test_support_${dir}_for\" ${for})\n")
    set(below)
    foreach(lower IN LISTS on)
      if(NOT lower IN_LIST known)
        message(FATAL_ERROR "Test support ${dir} is built on ${lower}, which is not a declared layer")
      endif()
      get_property(lower_below GLOBAL PROPERTY GUT_LAYER_${lower}_BELOW)
      list(APPEND below ${lower} ${lower_below})
    endforeach()
    list(REMOVE_DUPLICATES below)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.hpp ${dir}/*.c ${dir}/*.cpp)
    set(files)
    foreach(file IN LISTS found)
      file(RELATIVE_PATH rel "${dir}" "${file}")
      if(rel MATCHES "(^|/)tests/")
        continue()
      endif()
      # A file inside a deeper helpers' folder belongs to that one.
      set(own TRUE)
      string(LENGTH "${dir}" length)
      foreach(other IN LISTS support_dirs)
        string(LENGTH "${other}" other_length)
        string(FIND "${file}" "${other}/" at)
        if(other_length GREATER length AND at EQUAL 0)
          set(own FALSE)
        endif()
      endforeach()
      if(own)
        list(APPEND files "${file}")
      endif()
    endforeach()
    # The folder is checked as a layer of its own, named by its path below
    # gut/, whose files all are test programs' files.
    file(RELATIVE_PATH name "${PROJECT_SOURCE_DIR}/gut" "${dir}")
    string(APPEND config "list(APPEND checked_layers \"${name}\")\n"
                         "set(\"layer_${name}_below\" \"${below}\")\n"
                         "set(\"layer_${name}_files\" \"\")\n"
                         "set(\"layer_${name}_program_files\" \"${files}\")\n")
    list(APPEND all_files ${files})
  endforeach()

  gut_add_layer_check(gut_testsupport_layers ALL "${CMAKE_BINARY_DIR}" "${config}" "the test support" ${all_files})
  if(TARGET gut_testsupport)
    add_dependencies(gut_testsupport gut_testsupport_layers)
  endif()
endfunction()

# gut_write_layer_table(<file>): every declared layer, one line each,
# "name|folder below gut/ without components/|lower layers as declared", for
# the check of the table in docs/layout.md.
function(gut_write_layer_table file)
  get_property(known GLOBAL PROPERTY GUT_LAYERS)
  get_property(support_dirs GLOBAL PROPERTY GUT_TEST_SUPPORT_DIRS)
  foreach(dir IN LISTS support_dirs)
    get_property(for_layers GLOBAL PROPERTY GUT_TEST_SUPPORT_${dir}_FOR)
    foreach(for IN LISTS for_layers)
      if(NOT for IN_LIST known)
        message(FATAL_ERROR "Test support ${dir} is made for ${for}, which is not a declared layer")
      endif()
    endforeach()
  endforeach()
  set(text "")
  foreach(layer IN LISTS known)
    get_property(dir GLOBAL PROPERTY GUT_LAYER_${layer}_DIR)
    get_property(on GLOBAL PROPERTY GUT_LAYER_${layer}_ON)
    gut_target_stem(stem ${dir})
    string(REPLACE ";" "," on "${on}")
    string(APPEND text "${layer}|${stem}|${on}\n")
  endforeach()
  file(WRITE "${file}" "${text}")
endfunction()

# gut_check_layers(<target> <layer>...): before <target> builds, checks every
# source and header of the given layers, their fuzz targets and benchmarks
# included. Tests stay out: they drive a layer inside the whole library, as a
# foundation test sees the hooks that os fills. Each include is looked up as
# the compiler finds it (beside the file for a quoted name, then along the
# include directories of <target>, and for a fuzz target or benchmark those of
# the test support); one found in the tree outside the file's layer and the
# layers below it is an error.
function(gut_check_layers target)
  get_property(known GLOBAL PROPERTY GUT_LAYERS)
  get_property(support_dirs GLOBAL PROPERTY GUT_TEST_SUPPORT_DIRS)
  set(config "")
  foreach(layer IN LISTS known)
    get_property(dir GLOBAL PROPERTY GUT_LAYER_${layer}_DIR)
    string(APPEND config "set(layer_${layer}_dir \"${dir}\")\n")
  endforeach()
  string(APPEND config "set(known_layers \"${known}\")\n"
                       "set(test_support_dirs \"${support_dirs}\")\n"
                       "set(test_support_includes \"${PROJECT_SOURCE_DIR}/gut\")\n")
  foreach(dir IN LISTS support_dirs)
    get_property(for GLOBAL PROPERTY GUT_TEST_SUPPORT_${dir}_FOR)
    string(APPEND config "set(\"test_support_${dir}_for\" ${for})\n")
  endforeach()

  set(all_files)
  foreach(layer IN LISTS ARGN)
    if(NOT layer IN_LIST known)
      message(FATAL_ERROR "gut_check_layers(${target}): ${layer} is not a declared layer")
    endif()
    get_property(dir GLOBAL PROPERTY GUT_LAYER_${layer}_DIR)
    get_property(below GLOBAL PROPERTY GUT_LAYER_${layer}_BELOW)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${dir}/*.h ${dir}/*.hpp ${dir}/*.c ${dir}/*.cpp)
    set(files)
    set(program_files)
    foreach(file IN LISTS found)
      file(RELATIVE_PATH rel "${dir}" "${file}")
      if(rel MATCHES "(^|/)tests/")
        continue()
      endif()
      # A file inside a deeper layer's folder belongs to that layer.
      set(own TRUE)
      foreach(other IN LISTS known)
        get_property(other_dir GLOBAL PROPERTY GUT_LAYER_${other}_DIR)
        string(LENGTH "${other_dir}" other_length)
        string(LENGTH "${dir}" length)
        string(FIND "${file}" "${other_dir}/" at)
        if(other_length GREATER length AND at EQUAL 0)
          set(own FALSE)
        endif()
      endforeach()
      if(NOT own)
        continue()
      endif()
      if(rel MATCHES "(^|/)(fuzz|bench)/")
        list(APPEND program_files "${file}")
      else()
        list(APPEND files "${file}")
      endif()
    endforeach()
    string(APPEND config "list(APPEND checked_layers ${layer})\n"
                         "set(layer_${layer}_below \"${below}\")\n"
                         "set(layer_${layer}_files \"${files}\")\n"
                         "set(layer_${layer}_program_files \"${program_files}\")\n")
    list(APPEND all_files ${files} ${program_files})
  endforeach()
  string(APPEND config "set(include_dirs \"$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>\")\n")

  gut_add_layer_check(${target}_layers "" "${CMAKE_CURRENT_BINARY_DIR}" "${config}" "${target}" ${all_files})
  add_dependencies(${target} ${target}_layers)
endfunction()

# The check's own cases, on a scratch tree of its own; and the layers kept by
# the build of a small project.
add_test(NAME LayerCheckTest.Cases
         COMMAND ${CMAKE_COMMAND} -DWORK=${CMAKE_BINARY_DIR}/layer-check-test
                 -P ${CMAKE_CURRENT_LIST_DIR}/tests/CheckLayersTest.cmake)
add_test(NAME LayerCheckTest.BuildsRefuseWhatGoesAroundTheLayers
         COMMAND ${CMAKE_COMMAND} -DWORK=${CMAKE_BINARY_DIR}/layer-build-test -DGENERATOR=${CMAKE_GENERATOR}
                 -P ${CMAKE_CURRENT_LIST_DIR}/tests/LayerBuildTest.cmake)
