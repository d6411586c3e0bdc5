#pragma once

#include "system/qorlib/globals.h"

#include <map>
#include <vector>

namespace testsupport {

// While it lives, the language string table holds only the texts given, by
// id; the table before it is put back afterwards.
class ScopedStringTable {
public:
    explicit ScopedStringTable(std::map<unsigned int, wchar_t const*> const& texts)
    {
        unsigned int const size = texts.empty() ? 0 : texts.rbegin()->first + 1;
        m_rows.assign(size, nullptr);
        for (auto const& [id, text] : texts)
            m_rows[id] = text;
        _string_table = m_rows.data();
        _string_table_size = size;
    }
    ~ScopedStringTable()
    {
        _string_table = m_table;
        _string_table_size = m_size;
    }
    ScopedStringTable(ScopedStringTable const&) = delete;
    ScopedStringTable& operator=(ScopedStringTable const&) = delete;

private:
    wchar_t const* const* const m_table = _string_table;
    unsigned int const m_size = _string_table_size;
    std::vector<wchar_t const*> m_rows;
};

} // namespace testsupport
