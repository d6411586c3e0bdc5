#pragma once

// How a data set tells its viewers which cells changed: the listener
// interface and the registry of one set's listeners.

#include "system/os/oscriticalsection.h"
#include "system/xtti/cell_range.h"

#include <list>
#include <memory>

class DataAdapter;

// A viewer of a data set.
class DataListener {
public:
    // Additional change information; a kind that means something different
    // through an adapter maps itself in MapUpClone.
    class ExtraInfo {
    public:
        virtual ~ExtraInfo() = default;
        // A new copy of the information as seen through `adapter`.
        virtual std::unique_ptr<ExtraInfo> MapUpClone(DataAdapter const* adapter) const = 0;
    };

    virtual void onCellsChanged(CellRanges const& ranges) = 0;
    virtual void onExtraChanged(ExtraInfo const* info) = 0;
    virtual void onAllChanged() = 0;
    virtual void onDeleted() = 0;
    virtual ~DataListener() = default;
};

// The listeners of one data set, in registration order (a listener may be
// listed more than once). It owns none of them. Every operation holds the
// recursive lock throughout, so a notification reaches the listeners one
// after another on the notifying thread, and registration from another
// thread waits until it has ended.
class DataNotifier {
public:
    DataNotifier() = default;
    DataNotifier(DataNotifier const&) = delete;
    DataNotifier& operator=(DataNotifier const&) = delete;
    // Drops the registrations without calling anyone.
    virtual ~DataNotifier() = default;

    void AddListener(DataListener* listener);
    // Removes every entry of the listener; once it returns, the listener is
    // not called again.
    void RemoveListener(DataListener* listener);

    void NotifyCellsChanged(CellRanges const& ranges);
    void NotifyExtraChanged(DataListener::ExtraInfo const* info);
    void NotifyAllChanged();
    void NotifyDeleted();

private:
    template <class Call>
    void Notify(Call call);

    Os::CriticalSection lock;
    std::list<DataListener*> listeners;
    // Notifications running on the thread that holds `lock`. A listener that
    // registered or removed listeners of this set from inside one would pull
    // the list from under the running walk.
    unsigned m_depth = 0;
};
