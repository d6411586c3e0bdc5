# Shared libraries resolve every symbol they use at their own link: a call
# that reaches above its library's layer, even through a local declaration,
# fails to link instead of being bound by whichever program loads it. The
# sanitizer runtimes of clang are linked into programs only, so its sanitizer
# builds leave the check to the others.
if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (GUT_TSAN OR GUT_FUZZ OR GUT_SANITIZE)))
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,-z,defs")
endif()
