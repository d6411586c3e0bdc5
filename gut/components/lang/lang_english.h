#pragma once

// The English string table: texts of dialogs, captions, error templates and
// enumeration names, indexed by text id. Ids without a text hold null.
extern wchar_t const* const* const lang_english;
extern unsigned int const lang_english_size;
