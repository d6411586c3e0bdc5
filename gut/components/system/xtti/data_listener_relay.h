#pragma once

// A listener that hands a data set's notifications on to the object that
// owns it, so that the owner need not be a DataListener itself.

#include "system/qorlib/counted_ref.h"
#include "system/xtti/data_set.h"

template <class T>
class DataListenerRelay : public DataListener {
public:
    explicit DataListenerRelay(T* relay_owner) : owner(relay_owner) {}
    DataListenerRelay(DataListenerRelay const&) = delete;
    DataListenerRelay& operator=(DataListenerRelay const&) = delete;
    // Leaves the source's notifier before letting the source go, so that the
    // source never calls a relay that no longer exists.
    ~DataListenerRelay() override
    {
        if (source)
            source->notifier.RemoveListener(this);
        source = nullptr;
    }

    void onCellsChanged(CellRanges const& ranges) override { owner->onCellsChanged(ranges); }
    void onExtraChanged(DataListener::ExtraInfo const* info) override { owner->onExtraChanged(info); }
    void onAllChanged() override { owner->onAllChanged(); }
    void onDeleted() override { owner->onDeleted(); }

    T* const owner;
    // The data set whose notifier lists this relay.
    qor::counted_ref<DataSet> source;
};
