#pragma once

// The catalogue of a data set's fields (its columns). A data set that keeps
// its fields here derives from both the data set and FieldTracker; one
// override of each field query in the data set answers both bases, taking
// the set's data lock around the call.

#include "system/qorlib/string.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace qor {
template <class T>
class text_base;
}

class FieldTracker {
public:
    struct Field {
        std::vector<std::uint32_t> keys; // the first is the field's own key
        std::vector<qor::gstring> names; // the first is the main title
    };

    // Appends a field (an absent title is stored empty) and returns its index.
    unsigned AddField(std::uint32_t key, wchar_t const* name);
    // Another column key or title of field `index`; nothing when out of range.
    void AddFieldKey(unsigned index, std::uint32_t key);
    void AddFieldName(unsigned index, wchar_t const* name);
    void ClearFields();

    virtual unsigned GetNumFields() const;
    // Title `name_index` of field `index`. False with the text untouched for
    // an unknown field, false with the text emptied for an unknown title.
    virtual bool GetFieldText(unsigned index, qor::text_base<wchar_t>& text, unsigned name_index) const;
    virtual bool FieldIdxToColKey(unsigned index, unsigned& key) const;
    // The field listing `key` (the last one when several do); false with
    // 0xFFFFFFFF when none does.
    virtual bool ColKeyToFieldIdx(unsigned key, unsigned& index) const;

protected:
    FieldTracker() = default;
    FieldTracker(FieldTracker const&) = default;
    FieldTracker& operator=(FieldTracker const&) = default;
    // Not virtual: a tracker is only ever destroyed as part of its data set.
    ~FieldTracker() = default;

private:
    std::vector<Field> m_fields;
    // Key to field index, built by the first lookup after a change.
    mutable std::unordered_map<std::uint32_t, unsigned> m_keyIndex;
};
