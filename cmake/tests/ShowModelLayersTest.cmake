# The layers the real build declares keep their order: a probe source, put in
# one layer of liblumadex or in one folder of the test support at a time,
# includes one header and is checked against the configuration that the build
# made for that library's check (LUMADEX) or for the test support's (SUPPORT),
# by the check the build runs (CheckLayers.cmake, in TREE). Each must pass or
# fail where it says. Run with LUMADEX, SUPPORT, TREE and WORK, a scratch
# folder.

cmake_minimum_required(VERSION 3.25)

set(checker "${CMAKE_CURRENT_LIST_DIR}/../CheckLayers.cmake")

# name | configuration | layer | header | fails (1) or passes (0) | text the
# output must hold. The test support's folders are checked as layers named by
# their path below gut/, their files as a test program's.
set(cases
  "basics reaches the show|LUMADEX|lumadex_basics|lightinglayer/lumadex/show/lumadex_startup.h|1|of layer lumadex_show"
  "basics reaches the cuelists|LUMADEX|lumadex_basics|lightinglayer/lumadex/programming/lumadex_cuelist.h|1|of layer lumadex_programming"
  "library reaches the bodies|LUMADEX|lumadex_library|lightinglayer/lumadex/programming/lumadex_cue_body.h|1|of layer lumadex_programming"
  "library reaches the preferences|LUMADEX|lumadex_library|lightinglayer/lumadex/network/lumadex_preferences.h|1|of layer lumadex_network"
  "the core reaches the library|LUMADEX|lumadex_misc|lightinglayer/lumadex/library/lumadex_unit.h|1|of layer lumadex_library"
  "the core reaches the security|LUMADEX|lumadex_misc|lightinglayer/lumadex/show/lumadex_security.h|1|of layer lumadex_show"
  "colour reaches the values|LUMADEX|lumadex_abstract|lightinglayer/lumadex/basics/lumadex_kind.h|1|of layer lumadex_basics"
  "network reaches the resources|LUMADEX|lumadex_network|lightinglayer/lumadex/resources/lumadex_curve.h|1|of layer lumadex_resources"
  "the show reaches the core|LUMADEX|lumadex_show|lightinglayer/lumadex/misc/lumadex_ids.h|0|"
  "the library reaches the values|LUMADEX|lumadex_library|lightinglayer/lumadex/basics/lumadex_actval.h|0|"
  "system support reaches the show model|SUPPORT|testsupport/system|lightinglayer/lumadex/misc/lumadex_show_item.h|1|of layer lumadex_misc"
  "system support reaches the show|SUPPORT|testsupport/system|lightinglayer/lumadex/show/lumadex_startup.h|1|of layer lumadex_show"
  "system support reaches the database's support|SUPPORT|testsupport/system|testsupport/comm/MemoryDatabase.h|1|testsupport/comm/MemoryDatabase.h"
  "database support reaches the show model|SUPPORT|testsupport/comm|lightinglayer/lumadex/misc/lumadex_ids.h|1|of layer lumadex_misc"
  "system support reaches the console|SUPPORT|testsupport/system|system/console/gutconsoleapplication.h|0|"
  "show model support reaches the show|SUPPORT|testsupport/lumadex|lightinglayer/lumadex/show/lumadex_startup.h|0|"
)

set(failed FALSE)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 which)
  list(GET fields 2 layer)
  list(GET fields 3 header)
  list(GET fields 4 fails)
  list(GET fields 5 pattern)
  string(MAKE_C_IDENTIFIER "${name}" folder)
  set(dir "${WORK}/${folder}")
  file(REMOVE_RECURSE "${dir}")
  set(probe "${dir}/probe.cpp")
  file(WRITE "${probe}" "#include \"${header}\"\n")
  set(kind files)
  if(which STREQUAL "SUPPORT")
    set(kind program_files)
  endif()
  file(WRITE "${dir}/config.cmake" "include(\"${${which}}\")\n"
                                   "set(checked_layers \"${layer}\")\n"
                                   "set(\"layer_${layer}_files\" \"\")\n"
                                   "set(\"layer_${layer}_program_files\" \"\")\n"
                                   "set(\"layer_${layer}_${kind}\" \"${probe}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} "-DCONFIG=${dir}/config.cmake" "-DTREE=${TREE}" -P "${checker}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(refused 0)
  if(NOT result EQUAL 0)
    set(refused 1)
  endif()
  if(NOT refused EQUAL fails)
    message(SEND_ERROR "${name}: refused ${refused}, expected ${fails}:\n${out}")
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
  message(FATAL_ERROR "show model layer cases failed")
endif()
