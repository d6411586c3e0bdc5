#include "lightinglayer/lumadex/misc/lumadex_language.h"

#include "system/qorlib/globals.h"

wchar_t const* Lumadex::LanguageText(unsigned int id)
{
    return _string_table && id < _string_table_size ? _string_table[id] : nullptr;
}
