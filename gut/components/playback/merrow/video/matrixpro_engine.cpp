/*
 * Collects a frame's changes as route and mute text under the read key and sends them once the key
 * is released. Routes go first with a take behind them, then the preset, then the mutes; each kind
 * sent raises m_query, so that a following KeepTimeout polls the router's status. KeepTimeout also
 * raises that flag itself at intervals. ReadData turns status lines into input and mute values and
 * marks those that differ from the last ones sent.
 */
#include "playback/merrow/video/matrixpro_engine.h"

#include "playback/merrow/playparam.h"
#include "playback/merrow/video/video_log.h"
#include "playback/merrow/video/video_qthread.h"
#include "playback/merrow/video/video_reply.h"

#include <cstdio>
#include <string>

namespace pb::Video {

Os::Log::Context const& MatrixProLogContext()
{
    static Os::Log::Context context("MatrixPro", VideoLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace {

#define MPRO_LOG(severity, message) OS_LOG(MatrixProLogContext(), (severity), message)

constexpr char Take[] = "TAKE 1\r";
constexpr char Poll[] = "OSTAT\r";
// Fills three numbers and two words in this order; ReadData uses the first two numbers and the
// last word.
constexpr char StatusFormat[] = "Out[%d]: Video %d, PVideo %d, VRouted %3s, RGBMute %3s";

} // namespace

MatrixPro::MatrixPro(QString const& id) : RouterDriver(id, MatrixProThread::Get(), "MatrixPro", MatrixProLogContext())
{
    Bind(BindAll);
    // Any count but 16 or 32 becomes 8, which keeps outputs within the MaxPorts arrays.
    m_ports = OutportsOf(m_properties, {16, 32}, 8);
    MPRO_LOG(Os::Log::Information, "MatrixPro creation with ports " << m_ports);
}

MatrixPro::~MatrixPro()
{
    MPRO_LOG(Os::Log::Information, "MatrixProEngine deletion of " << Narrow(m_address).constData());
    Unbind();
}

void MatrixPro::Refresh()
{
    std::size_t routes = 0;
    std::size_t mutes = 0;
    bool preset = false;
    {
        // Held only while the fixtures are read; the sends below work on the collected text.
        Os::ReadKey hold(m_lock);
        ForEachParam(m_ports, [&](unsigned int o, PlayParam const& param) {
            std::uint32_t const v = param.m_totalVal;
            if (param.Config().m_funcId == InputFunc) {
                // An input of 0 is remembered but not sent, so 3, 0, 3 sends the route for 3
                // twice. Input 3 on output 0 is written as RTEMP with 1 and 3.
                if (m_lastInput[o].exchange(v, std::memory_order_relaxed) == v || v == 0)
                    return;
                // Two fixtures on one output may each add a line.
                if (routes + 24 < m_routes.size())
                    routes += static_cast<std::size_t>(
                        std::snprintf(m_routes.data() + routes, m_routes.size() - routes, "RTEMP %2u %2u\r", o + 1, v));
            } else if (param.Config().m_funcId == PresetFunc) {
                if (v == m_lastPreset)
                    return;
                // Remembered for 0 too, so that the same preset can be recalled again after a 0.
                m_lastPreset = v;
                preset |= v != 0;
            } else if (param.Config().m_funcId == MuteFunc) {
                // Unlike an input, a mute of 0 is sent: on output 2, a change from 1 to 0 writes
                // RGBMUTE with 3 and 0.
                if (m_lastMute[o].exchange(v, std::memory_order_relaxed) == v)
                    return;
                // A line takes at most 22 characters, so 24 leaves room for it and the terminating
                // null.
                if (mutes + 24 < m_mutes.size())
                    mutes += static_cast<std::size_t>(
                        std::snprintf(m_mutes.data() + mutes, m_mutes.size() - mutes, "RGBMUTE %2u %u\r", o + 1, v));
            }
        });
    }
    if (routes) {
        MPRO_LOG(Os::Log::Debug, "MatrixPro take send " << std::string(m_routes.data(), routes).c_str());
        Send(m_routes.data(), routes);
        // Sent after the route lines, so one take covers the routes of the frame.
        Send(Take, sizeof Take - 1);
        m_query.store(true, std::memory_order_relaxed);
    }
    if (preset) {
        char command[32];
        // Only the low byte goes out: 258 is sent as 2, while m_lastPreset keeps 258 and so
        // matches in the next frame.
        int const length = std::snprintf(command, sizeof command, "RPRST %u\r", m_lastPreset & 0xFFu);
        MPRO_LOG(Os::Log::Debug, "MatrixPro preset send " << command);
        Send(command, static_cast<std::size_t>(length));
        m_query.store(true, std::memory_order_relaxed);
    }
    if (mutes) {
        MPRO_LOG(Os::Log::Debug, "MatrixPro mute send " << std::string(m_mutes.data(), mutes).c_str());
        Send(m_mutes.data(), mutes);
        m_query.store(true, std::memory_order_relaxed);
    }
}

int MatrixPro::AddFixture(std::uint32_t fixture, QString const& id)
{
    Os::WriteKey hold(m_lock);
    Lumadex::VideoId::Properties properties;
    int offset = 0;
    // The result is not used: an id that does not parse leaves offset at 0, and the fixture is
    // patched to output 0.
    ReadFixture(id, properties, offset);
    m_fixtures[fixture] = Payload{nullptr, offset};
    m_query.store(true, std::memory_order_relaxed);
    return static_cast<int>(m_fixtures.size());
}

void MatrixPro::KeepTimeout()
{
    SlotHold slot(m_slotLock);
    // A poll takes the whole tick, so the timer does not advance on it.
    if (m_query.exchange(false, std::memory_order_relaxed)) {
        Send(Poll, sizeof Poll - 1);
        return;
    }
    m_pollTimer += VideoQThread::TickMs;
    if (m_pollTimer > PollMs) {
        // Only raises the flag; the next tick sends the poll.
        m_query.store(true, std::memory_order_relaxed);
        m_pollTimer = 0;
        MPRO_LOG(Os::Log::Debug, "MatrixPro KeepTimeout()");
    }
}

void MatrixPro::Connected()
{
    SlotHold slot(m_slotLock);
    // Has the status read soon after a connection instead of after a full poll interval.
    m_query.store(true, std::memory_order_relaxed);
    MPRO_LOG(Os::Log::Information, "MatrixPro Connected() to " << m_address.toLatin1().constData());
}

void MatrixPro::Disconnected()
{
    SlotHold slot(m_slotLock);
    MPRO_LOG(Os::Log::Information, "MatrixPro Disconnected() from " << m_address.toLatin1().constData());
}

void MatrixPro::ReadData(QString const& address, QByteArray const& bytes)
{
    SlotHold slot(m_slotLock);
    if (address != m_address)
        return;
    ReplyLines lines(bytes, '\r');
    std::string_view line;
    while (lines.Next(line)) {
        long long numbers[3] = {};
        std::string_view words[2];
        // Lines of another form are passed over before the log, so only status lines appear there.
        if (!ScanLine(line, StatusFormat, numbers, words))
            continue;
        MPRO_LOG(Os::Log::Debug, "MatrixPro ReadData " << std::string(line).c_str());
        // Out[3] with Video 7 and RGBMute ON gives output 2, input 7 and mute 1. An output of 0
        // becomes -1 and is skipped.
        long long const o = numbers[0] - 1;
        if (o < 0 || o >= static_cast<long long>(m_ports))
            continue;
        auto const output = static_cast<std::size_t>(o);
        auto const video = static_cast<std::uint32_t>(numbers[1]);
        SetExternal(InputFunc, static_cast<unsigned int>(o), video,
                    video != m_lastInput[output].load(std::memory_order_relaxed));
        // Only two characters are compared, as the scanned word may hold a third. Any word that
        // does not begin with ON counts as unmuted.
        std::uint32_t const mute = words[1].substr(0, 2) == "ON" ? 1 : 0;
        SetExternal(MuteFunc, static_cast<unsigned int>(o), mute,
                    mute != m_lastMute[output].load(std::memory_order_relaxed));
    }
}

} // namespace pb::Video
