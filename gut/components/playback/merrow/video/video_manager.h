#pragma once

#include "system/os/osrwlock.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace Os::Log {
class Context;
}

namespace pb::Video {

class Engine;

// The video-router engines of this node, one per router (protocol and
// address), refreshed last in every frame. Made on first use.
class Manager {
public:
    static Manager& Get();

    virtual ~Manager();
    Manager(Manager const&) = delete;
    Manager& operator=(Manager const&) = delete;

    // The fixture joins its router's engine, made on the first fixture of
    // the router; true also when no engine serves the identifier.
    bool AddSource(std::uint32_t fixture, QString const& id);
    // The fixture leaves its router's engine, deleted with its last fixture
    // while the kind's connection thread goes on for other routers.
    void RemoveSource(std::uint32_t fixture, QString const& id);
    // The engine that has the fixture, or null.
    Engine* GetSource(unsigned int fixture) const;
    // Engine thread, each frame: the routers' reports into the fixtures'
    // parameters, then every engine's frame.
    void Refresh();
    // Every engine cleaned, finished and deleted; then no router thread runs.
    void Clean();

private:
    Manager();

    mutable Os::RwLock m_lock{10};
    std::map<QString, std::unique_ptr<Engine>> m_engines;
};

// "Manager" under "Video".
Os::Log::Context const& ManagerLogContext();

} // namespace pb::Video
