/*
 * Picks a network interface by name, with loopback as the fallback, and tells the registered
 * handlers when its configuration differs from the last one. Initialize and SetPreferredAdapter
 * both end in Choose, which copies the preference and later the handler list. So m_stateLock is
 * not held while an interface is read or a handler runs.
 */
#include "zubnet/framework/zubnet_adapterchoice.h"

#include "net/address.h"
#include "os/oslock.h"
#include "qorlib/exception.h"
#include "zubnet/zubnet_log.h"

#include <algorithm>

namespace ZubNet {

bool AdapterChoice::Initialize()
{
    {
        Os::Key hold(m_stateLock);
        if (m_initialized)
            return true;
    }
    // Outside the lock's scope, as Choose takes m_stateLock itself.
    Choose();
    Os::Key hold(m_stateLock);
    m_initialized = true;
    return true;
}

void AdapterChoice::Shutdown()
{
    Os::Key hold(m_stateLock);
    m_initialized = false;
}

bool AdapterChoice::SetPreferredAdapter(Os::NetworkAdapter const& adapter)
{
    {
        Os::Key hold(m_stateLock);
        m_preferred = adapter.GetName();
    }
    Choose();
    return true;
}

Os::NetworkAdapter AdapterChoice::GetCurrentAdapter() const
{
    Os::Key hold(m_stateLock);
    return m_current;
}

bool AdapterChoice::Register(EventHandler& handler)
{
    Os::Key hold(m_stateLock);
    if (std::find(m_handlers.begin(), m_handlers.end(), &handler) == m_handlers.end())
        m_handlers.push_back(&handler);
    return true;
}

bool AdapterChoice::Unregister(EventHandler& handler)
{
    Os::Key hold(m_stateLock);
    std::erase(m_handlers, &handler);
    return true;
}

void AdapterChoice::Choose()
{
    qor::string<wchar_t> preferred;
    {
        Os::Key hold(m_stateLock);
        preferred = m_preferred;
    }
    // Read outside the lock: reading an interface asks the kernel.
    Os::NetworkAdapter candidate;
    if (preferred.empty() || !candidate.ReadSettings(preferred) ||
        !Net::Address(candidate.GetAddress()).IsValidHostIp())
        candidate.ReadSettings(qor::string<wchar_t>(L"lo"));

    std::vector<EventHandler*> handlers;
    {
        Os::Key hold(m_stateLock);
        // Setting the same preference again, with the interface unchanged, ends here and no
        // handler is told.
        if (candidate.GetConfig() == m_current.GetConfig())
            return;
        m_current = candidate;
        handlers = m_handlers;
    }
    Os::Key dispatch(m_dispatchLock);
    for (EventHandler* handler : handlers) {
        try {
            // A qor::exception from one handler is logged, and the handlers after it are still
            // told.
            handler->HandleEvent(candidate);
        } catch (qor::exception const& e) {
            OS_LOG(ZubNetLogContext(), Os::Log::Error, e.gwhat().c_str());
        }
    }
}

} // namespace ZubNet
