#include "hardware/dravik/signaller/WidgetSignaller.h"

#include "hardware/dravik/device/DravikLog.h"
#include "system/os/oslock.h"
#include "system/qorlib/globals.h"

#include <algorithm>

namespace Hardware {

namespace {

Os::Log::Context const& SignallerLogContext()
{
    static Os::Log::Context context("Signaller", DravikLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

WidgetSignaller::WidgetSignaller(WidgetReaderFunction reader, QObject* parent) : QObject(parent), m_readerFunc(reader)
{
    m_readerContext.m_target = this;
    m_readerContext.m_readback = &WidgetReadback;
}

bool WidgetSignaller::RegisterWidgetClass(void const* classKey)
{
    {
        Os::Key key(m_lock);
        ++m_listings;
    }
    for (WidgetMapData const& node : WidgetManager::RegisterClassCallbackWithNodes(classKey, &WidgetCallback, this))
        Add(node, true);
    Os::Key key(m_lock);
    if (--m_listings == 0)
        m_goneWhileListing.clear();
    return true;
}

bool WidgetSignaller::UnregisterWidgetClass(void const* classKey)
{
    if (!WidgetManager::IsRunning())
        return true;
    // The callback goes first, so that no arrival can slip in after the
    // removals; then every device of the class that was reported leaves.
    WidgetManager::RemoveClassCallback(classKey, &WidgetCallback, this);
    std::vector<WidgetMapData> listed;
    {
        Os::Key key(m_lock);
        for (WidgetMapData const& node : m_activeWidgets)
            if (node.GetClassKey() == classKey && std::find(listed.begin(), listed.end(), node) == listed.end())
                listed.push_back(node);
    }
    for (WidgetMapData const& node : listed)
        Remove(node);
    return true;
}

void WidgetSignaller::Add(WidgetMapData const& node, bool listed)
{
    {
        Os::Key key(m_lock);
        // A device the listing holds may have left, and been reported, since.
        if (listed && std::find(m_goneWhileListing.begin(), m_goneWhileListing.end(), node) != m_goneWhileListing.end())
            return;
        m_activeWidgets.push_back(node);
    }
    if (m_autoReadRegister)
        RegisterWidgetReader(node);
    emitWidgetAdded(node);
}

void WidgetSignaller::Remove(WidgetMapData const& node)
{
    {
        Os::Key key(m_lock);
        if (m_listings > 0)
            m_goneWhileListing.push_back(node);
        // Nothing to tell of a device that was never reported.
        if (std::find(m_activeWidgets.begin(), m_activeWidgets.end(), node) == m_activeWidgets.end())
            return;
    }
    UnregisterWidgetReader(node);
    emitWidgetRemoved(node);
    Os::Key key(m_lock);
    std::erase(m_activeWidgets, node);
}

bool WidgetSignaller::RegisterWidgetReader(WidgetMapData const& node)
{
    if (!m_readerFunc) {
        OS_LOG(SignallerLogContext(), Os::Log::Error, "Readback function not set");
        return false;
    }
    WidgetManager::RegisterReaderCallback(node, m_readerFunc, &m_readerContext);
    return true;
}

bool WidgetSignaller::UnregisterWidgetReader(WidgetMapData const& node)
{
    if (!m_readerFunc) {
        OS_LOG(SignallerLogContext(), Os::Log::Error, "Readback function not set");
        return false;
    }
    WidgetManager::RemoveReaderCallback(node, m_readerFunc, &m_readerContext);
    return true;
}

std::vector<WidgetMapData> WidgetSignaller::GetActiveWidgets() const
{
    Os::Key key(m_lock);
    return m_activeWidgets;
}

int WidgetSignaller::GetActiveWidgetCount() const
{
    Os::Key key(m_lock);
    return static_cast<int>(m_activeWidgets.size());
}

int WidgetSignaller::GetWidgetIndex(WidgetMapData const& node) const
{
    Os::Key key(m_lock);
    auto const found = std::find(m_activeWidgets.begin(), m_activeWidgets.end(), node);
    return found == m_activeWidgets.end() ? -1 : static_cast<int>(found - m_activeWidgets.begin());
}

WidgetMapData WidgetSignaller::GetWidget(int index) const
{
    Os::Key key(m_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_activeWidgets.size())
        return {};
    return m_activeWidgets[static_cast<std::size_t>(index)];
}

void WidgetSignaller::WidgetCallback(WidgetMapData const& node, WidgetEvent event, void* pVoid)
{
    Trap( !pVoid );
    auto* signaller = static_cast<WidgetSignaller*>(pVoid);
    switch (event) {
    case WidgetAdded:
        signaller->Add(node, false);
        break;
    case WidgetRemoved:
        signaller->Remove(node);
        break;
    case WidgetRead:
        Trap( "Read event on class callback" );
        break;
    case WidgetFailed:
        signaller->emitWidgetFailed(node);
        break;
    default:
        OS_LOG(SignallerLogContext(), Os::Log::Warning, "Unknown widget event " << static_cast<int>(event));
        break;
    }
}

void WidgetSignaller::WidgetReadback(WidgetMapData const& node, void* pVoid, Dravik::Event* pEvent)
{
    Trap( !pVoid );
    Trap( !pEvent );
    Event const event{&node, pEvent};
    static_cast<WidgetSignaller*>(pVoid)->emitWidgetRead(event);
}

} // namespace Hardware
