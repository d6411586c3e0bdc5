#pragma once

#include <functional>
#include <vector>

namespace ZubNet {

// The framework's services in their start order. They start one after the
// other up to the first that fails, which leaves the ones before it running
// for the caller to stop, and stop in the exact reverse of that order. A
// service that is not running stops as a no-op.
class ServiceList {
public:
    struct Service {
        char const* name;
        std::function<bool()> initialize;
        // True on a restart: a service may keep what it learned of other nodes.
        std::function<void(bool restarting)> shutdown;
    };

    void Add(Service service) { m_services.push_back(std::move(service)); }
    std::vector<Service> const& Get() const { return m_services; }

    bool InitializeAll() const
    {
        for (Service const& service : m_services)
            if (!service.initialize())
                return false;
        return true;
    }

    void ShutdownAll(bool restarting) const
    {
        for (auto service = m_services.rbegin(); service != m_services.rend(); ++service)
            service->shutdown(restarting);
    }

private:
    std::vector<Service> m_services;
};

} // namespace ZubNet
