#pragma once

#include "zubnet/framework/zubnet.h"
#include "zubswr/zubswr_controller.h"
#include "zubswr/zubswr_loader.h"

#include <atomic>

namespace ZubSwr {

// Software reload of a process: the device controller and the image
// repository on one LAN framework. A node runs it without serving, asking
// the controller regularly whether to reload; the program that serves images
// runs it serving.
class Framework {
public:
    explicit Framework(ZubNet::Framework& lan);
    // Shuts down; the loader goes first, then the controller.
    virtual ~Framework();
    Framework(Framework const&) = delete;
    Framework& operator=(Framework const&) = delete;

    // The controller, then the loader.
    bool Initialize(bool serving);
    void Shutdown();

    bool IsServing() const { return m_serving.load(); }
    ZubNet::Framework& GetLan() { return m_lan; }
    ZubNet::Framework const& GetLan() const { return m_lan; }
    Controller& GetController() { return m_controller; }
    Loader& GetLoader() { return m_loader; }

private:
    ZubNet::Framework& m_lan;
    std::atomic<bool> m_serving{false};
    Controller m_controller;
    Loader m_loader;
};

// The service of the process, on the LAN framework of the process.
Framework* Get();

} // namespace ZubSwr
