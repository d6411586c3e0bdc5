/*
 * Looks up strings by index in the global string table; an out-of-range id gives null or an empty
 * string.
 */
#include "lightinglayer/lumadex/misc/lumadex_language.h"

#include "system/qorlib/globals.h"

wchar_t const* Lumadex::LanguageText(unsigned int id)
{
    return _string_table && id < _string_table_size ? _string_table[id] : nullptr;
}

qor::gstring Lumadex::LanguageString(unsigned int id)
{
    wchar_t const* const text = LanguageText(id);
    return text ? qor::gstring(text) : qor::gstring();
}
