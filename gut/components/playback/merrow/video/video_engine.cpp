/*
 * Ties one router address to the fixtures that use it and carries the router's reports back into
 * their parameters. Create() picks the driver class for an identifier, while the base class keeps
 * the fixture map under m_lock. A report passes through two stages: SetExternal() queues it in a
 * ring without a lock, and ApplyExternal() later drains the ring through Apply(), which writes
 * into the devices held by Boss. Refresh() must have recorded a fixture's parameter set before a
 * report can reach that fixture.
 */
#include "playback/merrow/video/video_engine.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playparam.h"
#include "playback/merrow/video/gvnative_engine.h"
#include "playback/merrow/video/kumo_engine.h"
#include "playback/merrow/video/lightware_engine.h"
#include "playback/merrow/video/matrixpro2_engine.h"
#include "playback/merrow/video/matrixpro_engine.h"
#include "playback/merrow/video/video_log.h"
#include "playback/merrow/video/videohub_engine.h"

#include <QHostAddress>

namespace pb::Video {

Os::Log::Context const& EngineLogContext()
{
    static Os::Log::Context context("Engine", VideoLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace {

#define ENGINE_LOG(severity, message) OS_LOG(EngineLogContext(), (severity), message)

// The table follows the order of Engine::Kind, because the result is the position plus one:
// LightwareEthernetStr at index 4 gives 5, which is LightwareKind. A new protocol needs the same
// place in both, and a higher loop bound.
std::int32_t KindOf(QString const& protocol)
{
    using Lumadex::VideoId;
    QString const* const names[] = {&VideoId::VideohubEthernetStr,  &VideoId::MatrixPro2EthernetStr,
                                    &VideoId::MatrixProEthernetStr, &VideoId::GVNativeEthernetStr,
                                    &VideoId::LightwareEthernetStr, &VideoId::KumoEthernetStr};
    for (std::int32_t kind = 0; kind < 6; ++kind)
        if (protocol == *names[kind])
            return kind + 1;
    return Engine::NoKind;
}

} // namespace

Engine::Engine(QString const& id) : m_id(id)
{
    Lumadex::VideoId::Parse(m_id, m_protocol, m_address, m_properties);
    m_kind = KindOf(m_protocol);
}

Engine::~Engine() = default;

void Engine::Refresh() {}

// Keeps the address of the caller's vector, not a copy. The fixture id comes from the first
// parameter, so an empty set names no fixture and changes nothing.
void Engine::Refresh(std::vector<PlayParam>& params)
{
    if (params.empty())
        return;
    unsigned int const fixture = params.front().Config().m_fixtureId;
    Os::WriteKey hold(m_lock);
    m_fixtures[fixture].params = &params;
}

int Engine::AddFixture(std::uint32_t, QString const&)
{
    return 0;
}

// Removing an unknown fixture is harmless and still returns the current count.
// Manager::RemoveSource() deletes the engine when that count is 0.
int Engine::RemoveFixture(unsigned int fixture)
{
    Os::WriteKey hold(m_lock);
    m_fixtures.erase(fixture);
    return static_cast<int>(m_fixtures.size());
}

bool Engine::HasFixture(unsigned int fixture) const
{
    Os::ReadKey hold(m_lock);
    return m_fixtures.count(fixture) != 0;
}

void Engine::Clean()
{
    Os::WriteKey hold(m_lock);
    m_fixtures.clear();
}

void Engine::Finish() {}

bool Engine::UniqueId(QString const& id, QString& unique)
{
    QString protocol;
    QString address;
    Lumadex::VideoId::Properties properties;
    if (!Lumadex::VideoId::Parse(id, protocol, address, properties))
        return false;
    unique = protocol + QLatin1Char(':') + address;
    return true;
}

bool Engine::IsRouterAddress(QString const& address)
{
    bool ok = false;
    std::uint32_t const ip = QHostAddress(address).toIPv4Address(&ok);
    if (!ok || ip == 0xFFFFFFFFu)
        return false;
    std::uint32_t const first = ip >> 24;
    // This host, loopback and multicast reach no router.
    return first != 0 && first != 127 && (first & 0xF0) != 0xE0;
}

Engine* Engine::Create(QString const& id)
{
    QString protocol;
    QString address;
    Lumadex::VideoId::Properties properties;
    if (!Lumadex::VideoId::Parse(id, protocol, address, properties)) {
        // A text that is no identifier names no address.
        address.clear();
    }
    if (!IsRouterAddress(address)) {
        ENGINE_LOG(Os::Log::Warning, "Ignoring invalid address : " << address.toLatin1().constData());
        return nullptr;
    }
    // An unknown protocol with a good address ends here without a log line; only a bad address is
    // warned about.
    std::int32_t const kind = KindOf(protocol);
    if (kind == NoKind)
        return nullptr;
    ENGINE_LOG(Os::Log::Information, "Creating : " << protocol.toLatin1().constData());
    switch (kind) {
    case VideohubKind:
        return new Videohub(id);
    case MatrixPro2Kind:
        return new MatrixPro2(id);
    case MatrixProKind:
        return new MatrixPro(id);
    case GVNativeKind:
        return new GVNative(id);
    case LightwareKind:
        return new Lightware(id);
    case KumoKind:
        return new Kumo(id);
    default:
        return nullptr;
    }
}

void Engine::SetExternal(std::uint16_t funcId, unsigned int output, unsigned int value, bool external)
{
    // Only the producer moves m_tail, so a relaxed load is enough. The acquire on m_head pairs
    // with the release in ApplyExternal(), so a slot is reused only after its report was read.
    std::size_t const tail = m_tail.load(std::memory_order_relaxed);
    std::size_t const next = (tail + 1) % ReportCapacity;
    // One slot stays free to tell full from empty, so at most 1023 reports wait. With tail 1023
    // and head 0, next wraps to 0 and the new report is counted as dropped.
    if (next == m_head.load(std::memory_order_acquire)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_reports[tail] = Report{funcId, external, output, value};
    // Published after the slot is filled; the other way round the consumer could read a
    // half-written report.
    m_tail.store(next, std::memory_order_release);
}

void Engine::ApplyExternal()
{
    std::size_t head = m_head.load(std::memory_order_relaxed);
    // The tail is read once, so reports queued during the loop wait for the next call and a busy
    // router cannot hold up the frame.
    std::size_t const tail = m_tail.load(std::memory_order_acquire);
    if (head == tail && m_dropped.load(std::memory_order_relaxed) == 0)
        return;
    while (head != tail) {
        Apply(m_reports[head]);
        head = (head + 1) % ReportCapacity;
        // The slot is given back only after Apply() has finished with it.
        m_head.store(head, std::memory_order_release);
    }
    if (unsigned int const dropped = m_dropped.exchange(0, std::memory_order_relaxed))
        ENGINE_LOG(Os::Log::Warning,
                   "Engine reports dropped, " << dropped << " from " << m_address.toLatin1().constData());
}

void Engine::Apply(Report const& report)
{
    Boss* const boss = Boss::s_pBoss;
    if (!boss)
        return;
    Os::ReadKey hold(m_lock);
    for (auto const& [fixture, payload] : m_fixtures) {
        if (payload.output != static_cast<std::int32_t>(report.output) || !payload.params)
            continue;
        // The recorded pointer is compared but not followed, since its device may be gone; the
        // live set is reached through the map in Boss.
        auto const found = boss->m_devices.find(PlayDeviceKey{PlayDeviceKey::Ordinary, fixture});
        if (found == boss->m_devices.end())
            continue;
        std::vector<PlayParam>& device = found->second->m_params;
        // A set of a device made again since is not this device's.
        if (payload.params != &device)
            continue;
        for (PlayParam const& param : device) {
            if (param.Config().m_funcId != report.funcId)
                continue;
            // The value goes to the position named by m_paramIdx, not to the matching entry
            // itself: a match at position 2 with index 5 writes device[5]. The loop continues, so
            // further entries with the same function are served too.
            std::size_t const index = param.Config().m_paramIdx;
            if (index >= device.size())
                continue;
            device[index].Config().m_externalVal = report.value;
            device[index].Config().m_external = report.external;
            ENGINE_LOG(Os::Log::Debug, "Engine fixture data reported, fixid " << fixture << ", output " << report.output
                                                                              << " value " << report.value);
        }
    }
}

} // namespace pb::Video
