# Read by CTest before it starts any test, once a test program's tests are
# known: the costs of TestCosts.txt, so that CTest runs the costliest first.
# On a fresh build tree it has no times of its own and would otherwise start
# them in the order they are declared, so that a long test declared last ran
# alone at the end. A test named there that does not exist (renamed) is
# ignored; a test missing there merely starts in its declared order.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/TestCosts.txt gut_test_costs REGEX "^[0-9]")
foreach(entry IN LISTS gut_test_costs)
  string(REGEX REPLACE "  #.*$" "" entry "${entry}")
  string(REGEX MATCH "^([0-9.]+) (.+)$" matched "${entry}")
  set(cost "${CMAKE_MATCH_1}")
  set(test "${CMAKE_MATCH_2}")
  set_tests_properties("${test}" PROPERTIES COST ${cost})
  # A test of 25 s or more on two quiet cores is granted five times that
  # before CTest ends it (the rest keep the command line's time-out): a
  # loaded machine slows the long ones most.
  string(REGEX MATCH "^[0-9]+" whole "${cost}")
  if(whole GREATER_EQUAL 25)
    math(EXPR granted "${whole} * 5")
    set_tests_properties("${test}" PROPERTIES TIMEOUT ${granted})
  endif()
endforeach()
