# Read by CTest before it starts any test, once a test program's tests are
# known: the costs of TestCosts.txt, so that CTest runs the costliest first.
# On a fresh build tree it has no times of its own and would otherwise start
# them in the order they are declared, so that a long test declared last ran
# alone at the end. A test named there that does not exist (renamed) is
# ignored; a test missing there merely starts in its declared order.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/TestCosts.txt gut_test_costs REGEX "^[0-9]")
foreach(entry IN LISTS gut_test_costs)
  string(REGEX MATCH "^([0-9.]+) (.+)$" matched "${entry}")
  set_tests_properties("${CMAKE_MATCH_2}" PROPERTIES COST ${CMAKE_MATCH_1})
endforeach()
