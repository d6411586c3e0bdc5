# The layer check on a small tree of three layers, low <- high and low <- side,
# and two test supports found along an include directory of their own, one
# made for low and one for both high and side; one case
# per file: the include it makes, whether the check passes, and what its
# message must name. Files in fuzz/ and bench/ are test programs. Run with
# WORK, a scratch folder.

cmake_minimum_required(VERSION 3.25)

set(tree "${WORK}/gut")
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${tree}/low/base.h" "#pragma once\n")
file(WRITE "${tree}/high/top.h" "#pragma once\n")
file(WRITE "${tree}/side/peer.h" "#pragma once\n")
file(WRITE "${tree}/stray/loose.h" "#pragma once\n")
file(WRITE "${tree}/support/kit/helper.h" "#pragma once\n")
file(WRITE "${tree}/support/lan/peer.h" "#pragma once\n")

# file | layer | text | passes | text the message must hold (no semicolon,
# which would split the table)
set(cases
  "low/same.h|low|#include \"low/base.h\"\\n#include <cstdint>\\n|1|"
  "high/down.h|high|#include \"low/base.h\"\\n|1|"
  "low/beside.h|low|#include \"base.h\"\\n|1|"
  "low/commented.h|low|// #include \"high/top.h\"\\n|1|"
  "low/up.h|low|#pragma once\\n\\n#include \"high/top.h\"\\n|0|low/up.h:3: error: includes \"high/top.h\" of layer high"
  "low/angle.h|low|#include <high/top.h>\\n|0|includes <high/top.h> of layer high"
  "low/deep/relative.h|low|  #  include \"../../high/top.h\"\\n|0|low/deep/relative.h:1: error: includes \"../../high/top.h\" of layer high"
  "high/sideways.h|high|#include \"side/peer.h\"\\n|0|layer high may include only high, low"
  "side/stray.h|side|#include \"stray/loose.h\"\\n|0|of no layer below side"
  "low/fuzz/ReadFuzz.cpp|low|#include \"kit/helper.h\"\\n#include \"low/base.h\"\\n|1|"
  "low/bench/UpBench.cpp|low|#include \"high/top.h\"\\n|0|layer low may include only low, and as a test program the test support"
  "low/helped.h|low|#include \"support/kit/helper.h\"\\n|0|includes \"support/kit/helper.h\" of no layer below low"
  "side/fuzz/PeerFuzz.cpp|side|#include \"lan/peer.h\"\\n|1|"
  "low/fuzz/LanFuzz.cpp|low|#include \"lan/peer.h\"\\n|0|layer low may include only low, and as a test program the test support"
)

set(failed 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 layer)
  list(GET fields 2 text)
  list(GET fields 3 passes)
  list(LENGTH fields count)
  set(pattern "")
  if(count GREATER 4)
    list(GET fields 4 pattern)
  endif()
  string(REPLACE "\\n" "\n" text "${text}")
  file(WRITE "${tree}/${file}" "${text}")

  set(kind files)
  if(file MATCHES "/(fuzz|bench)/")
    set(kind program_files)
  endif()
  set(config "${WORK}/config.cmake")
  file(WRITE "${config}"
    "set(known_layers \"low;high;side\")\n"
    "set(layer_low_dir \"${tree}/low\")\nset(layer_high_dir \"${tree}/high\")\nset(layer_side_dir \"${tree}/side\")\n"
    "set(layer_low_below \"\")\nset(layer_high_below \"low\")\nset(layer_side_below \"low\")\n"
    "set(checked_layers ${layer})\nset(layer_${layer}_${kind} \"${tree}/${file}\")\n"
    "set(include_dirs \"${tree};/usr/include\")\n"
    "set(test_support_dirs \"${tree}/support/kit;${tree}/support/lan\")\nset(test_support_includes \"${tree}/support\")\n"
    "set(\"test_support_${tree}/support/kit_for\" low)\nset(\"test_support_${tree}/support/lan_for\" high side)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} "-DCONFIG=${config}" "-DTREE=${tree}"
                          -P "${CMAKE_CURRENT_LIST_DIR}/../CheckLayers.cmake"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result EQUAL 0)
    set(passed 1)
  else()
    set(passed 0)
  endif()
  if(NOT passed EQUAL passes)
    message(SEND_ERROR "${file}: check gave ${result}, expected it to pass: ${passes}\n${out}")
    set(failed 1)
  elseif(pattern)
    string(FIND "${out}" "${pattern}" at)
    if(at LESS 0)
      message(SEND_ERROR "${file}: message lacks '${pattern}':\n${out}")
      set(failed 1)
    endif()
  endif()
  file(REMOVE "${tree}/${file}")
endforeach()

if(failed)
  message(FATAL_ERROR "layer check cases failed")
endif()
