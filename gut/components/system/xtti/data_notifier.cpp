/*
 * Calls the listeners of one data set in turn, holding the lock for the whole walk. The notify
 * methods differ only in the listener call they hand to Notify, which counts running walks in
 * m_depth; adding and removing a listener check that count.
 */
#include "system/xtti/data_notifier.h"

#include "system/qorlib/globals.h"

void DataNotifier::AddListener(DataListener* listener)
{
    Os::Key key(lock);
    bool const changedWhileNotifying = m_depth != 0;
    Trap(changedWhileNotifying);
    listeners.push_back(listener);
}

void DataNotifier::RemoveListener(DataListener* listener)
{
    Os::Key key(lock);
    bool const changedWhileNotifying = m_depth != 0;
    Trap(changedWhileNotifying);
    listeners.remove(listener);
}

template <class Call>
void DataNotifier::Notify(Call call)
{
    Os::Key key(lock);
    ++m_depth;
    // Lowers the depth even when a listener throws, or later registrations would trip the Trap.
    struct Leave {
        unsigned& depth;
        ~Leave() { --depth; }
    } leave{m_depth};
    for (DataListener* listener : listeners)
        call(*listener);
}

void DataNotifier::NotifyCellsChanged(CellRanges const& ranges)
{
    Notify([&](DataListener& l) { l.onCellsChanged(ranges); });
}

void DataNotifier::NotifyExtraChanged(DataListener::ExtraInfo const* info)
{
    Notify([&](DataListener& l) { l.onExtraChanged(info); });
}

void DataNotifier::NotifyAllChanged()
{
    Notify([](DataListener& l) { l.onAllChanged(); });
}

void DataNotifier::NotifyDeleted()
{
    Notify([](DataListener& l) { l.onDeleted(); });
}
