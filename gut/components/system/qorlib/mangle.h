#pragma once

#include "system/qorlib/string.h"

// A type name turned into an identifier usable as an element name:
// "qor::vector<UV>" gives qor_vectorTUVT, "std::set< CueId >" std_setTCueIdT.
qor::string<char> xtti_mangle(char const* type_name);
// The same into a string the caller keeps, so that repeated use allocates nothing.
void xtti_mangle(char const* type_name, qor::string<char>& out);
