#pragma once

#include "system/qorlib/string.h"

namespace Lumadex {

// Entry `id` of the current language's string table; null where the table
// holds none, so that appending it appends nothing.
wchar_t const* LanguageText(unsigned int id);
// The same entry as a string, empty where the table holds none.
qor::gstring LanguageString(unsigned int id);

} // namespace Lumadex
