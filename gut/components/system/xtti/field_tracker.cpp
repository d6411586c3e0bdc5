/*
 * Keeps a list of fields and answers lookups by position and by column key. A field's index is its
 * position in the list, so it holds until ClearFields. Changes to the list drop the key index, and
 * the next ColKeyToFieldIdx builds it again from all fields.
 */
#include "system/xtti/field_tracker.h"

#include "system/qorlib/text.h"

unsigned FieldTracker::AddField(std::uint32_t key, wchar_t const* name)
{
    Field& field = m_fields.emplace_back();
    field.keys.push_back(key);
    field.names.emplace_back(name ? name : L"");
    // Without this, a lookup after the change would go on using the old index and miss the new
    // key.
    m_keyIndex.clear();
    return static_cast<unsigned>(m_fields.size() - 1);
}

void FieldTracker::AddFieldKey(unsigned index, std::uint32_t key)
{
    if (index >= m_fields.size())
        return;
    m_fields[index].keys.push_back(key);
    m_keyIndex.clear();
}

void FieldTracker::AddFieldName(unsigned index, wchar_t const* name)
{
    if (index >= m_fields.size())
        return;
    m_fields[index].names.emplace_back(name ? name : L"");
    m_keyIndex.clear();
}

void FieldTracker::ClearFields()
{
    m_fields.clear();
    m_keyIndex.clear();
}

unsigned FieldTracker::GetNumFields() const
{
    return static_cast<unsigned>(m_fields.size());
}

bool FieldTracker::GetFieldText(unsigned index, qor::text_base<wchar_t>& text, unsigned name_index) const
{
    if (index >= m_fields.size())
        return false;
    // The text is emptied only once the field is known to exist, which lets a caller tell an
    // unknown field from an unknown title.
    text.erase();
    std::vector<qor::gstring> const& names = m_fields[index].names;
    if (name_index >= names.size())
        return false;
    text.append(names[name_index].c_str());
    return true;
}

bool FieldTracker::FieldIdxToColKey(unsigned index, unsigned& key) const
{
    if (index >= m_fields.size())
        return false;
    // front() needs at least one key, which holds because AddField stores one with each field it
    // appends.
    key = m_fields[index].keys.front();
    return true;
}

bool FieldTracker::ColKeyToFieldIdx(unsigned key, unsigned& index) const
{
    // This const lookup may write the index, so two threads must not run it at once without a
    // common lock.
    if (m_keyIndex.empty()) {
        // Later fields overwrite earlier ones: if fields 0 and 2 both list key 5, the key leads to
        // 2.
        for (unsigned i = 0; i < m_fields.size(); ++i)
            for (std::uint32_t k : m_fields[i].keys)
                m_keyIndex[k] = i;
    }
    auto const found = m_keyIndex.find(key);
    if (found == m_keyIndex.end()) {
        index = 0xFFFFFFFF;
        return false;
    }
    index = found->second;
    return true;
}
