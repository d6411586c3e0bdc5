#pragma once

// A data set whose fields live in a FieldTracker. Every field query and the
// registration of a field take the set's data lock, so a reader on another
// thread never meets a field half added.

#include "system/os/oslock.h"
#include "system/xtti/data_set.h"
#include "system/xtti/field_tracker.h"

#include <cstdint>

class FieldDataSet : public DataSet, public FieldTracker {
public:
    explicit FieldDataSet(QObject* parent = nullptr) : DataSet(parent) {}

    unsigned AddField(std::uint32_t key, wchar_t const* name)
    {
        Os::Key hold(dataLock);
        return FieldTracker::AddField(key, name);
    }

    // Each answers both bases.
    unsigned GetNumFields() const override
    {
        Os::Key hold(dataLock);
        return FieldTracker::GetNumFields();
    }
    bool GetFieldText(unsigned field, qor::text_base<wchar_t>& text, unsigned which) const override
    {
        Os::Key hold(dataLock);
        return FieldTracker::GetFieldText(field, text, which);
    }
    bool FieldIdxToColKey(unsigned field, unsigned& key) const override
    {
        Os::Key hold(dataLock);
        return FieldTracker::FieldIdxToColKey(field, key);
    }
    bool ColKeyToFieldIdx(unsigned key, unsigned& field) const override
    {
        Os::Key hold(dataLock);
        return FieldTracker::ColKeyToFieldIdx(key, field);
    }
};
