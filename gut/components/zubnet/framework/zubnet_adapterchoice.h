#pragma once

#include "os/oscriticalsection.h"
#include "os/osnetworkadapter.h"
#include "qorlib/string.h"

#include <vector>

namespace ZubNet {

// Which network interface the framework works on: the preferred one by
// name, or loopback ("lo") when that one cannot be read or has no usable
// host address, so that there is always an adapter. A change of the current
// adapter is told to every registered handler, once, on the thread that made
// the choice. The interface is not watched: a new choice is made when the
// preference is set or the choice initialised.
class AdapterChoice {
public:
    // Not owned; unregister before destroying it.
    class EventHandler {
    public:
        virtual void HandleEvent(Os::NetworkAdapter const& adapter) = 0;

    protected:
        ~EventHandler() = default;
    };

    AdapterChoice() = default;
    virtual ~AdapterChoice() = default;
    AdapterChoice(AdapterChoice const&) = delete;
    AdapterChoice& operator=(AdapterChoice const&) = delete;

    // The first choice; always true.
    bool Initialize();
    void Shutdown();
    // Takes the adapter's name as the preference and chooses again; always true.
    bool SetPreferredAdapter(Os::NetworkAdapter const& adapter);
    Os::NetworkAdapter GetCurrentAdapter() const;
    // Each handler once, in registration order; always true.
    bool Register(EventHandler& handler);
    bool Unregister(EventHandler& handler);

private:
    void Choose();

    mutable Os::CriticalSection m_stateLock;
    // Held while handlers are told, so that one change is told whole before the next.
    Os::CriticalSection m_dispatchLock;
    qor::string<wchar_t> m_preferred;
    Os::NetworkAdapter m_current;
    std::vector<EventHandler*> m_handlers;
    bool m_initialized = false;
};

} // namespace ZubNet
