#pragma once

namespace Lumadex {

// Entry `id` of the current language's string table; null where the table
// holds none, so that appending it appends nothing.
wchar_t const* LanguageText(unsigned int id);

} // namespace Lumadex
