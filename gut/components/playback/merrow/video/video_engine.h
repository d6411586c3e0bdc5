#pragma once

#include "lightinglayer/lumadex/library/lumadex_video_id.h"
#include "system/os/osrwlock.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class PlayParam;

namespace Os::Log {
class Context;
}

namespace pb::Video {

// One video router: the fixtures patched to it, by fixture id, each with its
// parameter set and the router output it drives. The drivers derive from
// QObject first and from this; the manager holds them by this part.
class Engine {
public:
    enum Kind : std::int32_t {
        NoKind = 0,
        VideohubKind = 1,
        MatrixPro2Kind = 2,
        MatrixProKind = 3,
        GVNativeKind = 4,
        LightwareKind = 5,
        KumoKind = 6,
    };

    struct Payload {
        std::vector<PlayParam>* params = nullptr;
        std::int32_t output = 0;
    };

    // Reports waiting for the engine thread; a router that sends more
    // between two frames loses the rest, with a Warning.
    static constexpr std::size_t ReportCapacity = 1024;

    explicit Engine(QString const& id);

    // The driver's frame: pending routes and keep-alive.
    virtual void Refresh();
    // Records the fixture's parameter set for the next Refresh().
    virtual void Refresh(std::vector<PlayParam>& params);
    virtual ~Engine();
    Engine(Engine const&) = delete;
    Engine& operator=(Engine const&) = delete;
    // The number of fixtures after adding or updating this one.
    virtual int AddFixture(std::uint32_t fixture, QString const& id);
    virtual int RemoveFixture(unsigned int fixture);
    virtual bool HasFixture(unsigned int fixture) const;
    virtual void Clean();
    // Stops the driver's connection thread.
    virtual void Finish();

    // protocol + ":" + address; false, with `unique` untouched, when the
    // identifier does not parse.
    static bool UniqueId(QString const& id, QString& unique);
    // The driver of the identifier's kind, owned by the caller; null for an
    // address no router can have, a kind without a driver or none.
    static Engine* Create(QString const& id);
    // Whether the address is an IPv4 address a router on the LAN can have.
    static bool IsRouterAddress(QString const& address);

    // Any one thread at a time (the driver's connection thread): the router
    // reports the value of a function on one of its outputs. Queued for the
    // engine thread, which owns the parameters.
    void SetExternal(std::uint16_t funcId, unsigned int output, unsigned int value, bool external);
    // Engine thread, before the drivers refresh: the queued reports written
    // into the parameters of every fixture on their output.
    void ApplyExternal();

    std::int32_t GetKind() const { return m_kind; }
    QString const& Address() const { return m_address; }

protected:
    QString const m_id;
    QString m_address;
    QString m_protocol;
    Lumadex::VideoId::Properties m_properties;
    std::int32_t m_kind = NoKind;
    mutable Os::RwLock m_lock{10};
    std::map<unsigned int, Payload> m_fixtures;

private:
    struct Report {
        std::uint16_t funcId;
        bool external;
        unsigned int output;
        unsigned int value;
    };
    void Apply(Report const& report);

    // Single producer, the engine thread consuming.
    std::array<Report, ReportCapacity> m_reports{};
    std::atomic<std::size_t> m_head{0};
    std::atomic<std::size_t> m_tail{0};
    std::atomic<unsigned int> m_dropped{0};
};

// "Engine" under "Video".
Os::Log::Context const& EngineLogContext();

} // namespace pb::Video
