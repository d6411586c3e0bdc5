/*
 * Sends changed inputs as crosspoint pairs and reads the router's crosspoint lines back. Playback
 * counts inputs from 1, with 0 for none, while the wire counts from 0, so Refresh subtracts one
 * and ReadData adds it again. Queries are raised through m_query and sent by KeepTimeout, which
 * also pings the router and aborts a silent connection; ReadData resets the silence. Refresh and
 * the slots hold different locks, which is why the last inputs and the query flag are atomic.
 */
#include "playback/merrow/video/matrixpro2_engine.h"

#include "playback/merrow/playparam.h"
#include "playback/merrow/video/video_log.h"
#include "playback/merrow/video/video_qthread.h"
#include "playback/merrow/video/video_reply.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace pb::Video {

Os::Log::Context const& MatrixPro2LogContext()
{
    static Os::Log::Context context("MatrixPro2", VideoLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace {

#define MPRO2_LOG(severity, message) OS_LOG(MatrixPro2LogContext(), (severity), message)

// The level is fixed in this text, while the query prints m_level: changing m_level alone would
// move the query but not the routes.
constexpr char CommandHead[] = "x l1 ";
constexpr char Pro2Ping[] = "ping\n\n";
constexpr char CrosspointFormat[] = "x l%d %d %d\n";

} // namespace

MatrixPro2::MatrixPro2(QString const& id)
    : RouterDriver(id, MatrixPro2Thread::Get(), "MatrixPro2", MatrixPro2LogContext())
{
    Bind(BindAll);
    m_ports = OutportsOf(m_properties, {16, 32}, 8);
    MPRO2_LOG(Os::Log::Information, "MatrixPro2 creation at level " << m_level << " with ports " << m_ports);
}

MatrixPro2::~MatrixPro2()
{
    MPRO2_LOG(Os::Log::Information, "MatrixPro2Engine deletion of " << Narrow(m_address).constData());
    // Cuts the slots off while the members they use still exist.
    Unbind();
}

// The line x l1 4 2 gives level 1, input 4 and output 2. The results are written only on a match.
bool MatrixPro2::ParseCrosspoint(std::string_view line, long long& level, long long& input, long long& output)
{
    long long numbers[3] = {};
    if (!ScanLine(line, CrosspointFormat, numbers, nullptr))
        return false;
    level = numbers[0];
    input = numbers[1];
    output = numbers[2];
    return true;
}

void MatrixPro2::Refresh()
{
    constexpr std::size_t headLength = sizeof CommandHead - 1;
    // Written once per frame; flush sets used back to just behind the head, so further commands
    // share it.
    std::memcpy(m_command.data(), CommandHead, headLength);
    std::size_t used = headLength;
    unsigned int pairs = 0;
    auto flush = [&] {
        m_command[used++] = '\n';
        m_command[used++] = '\n';
        MPRO2_LOG(Os::Log::Debug, "MatrixPro2 cmd send " << std::string(m_command.data(), used).c_str());
        Send(m_command.data(), used);
        used = headLength;
        pairs = 0;
    };
    Os::ReadKey hold(m_lock);
    ForEachParam(m_ports, [&](unsigned int output, PlayParam const& param) {
        if (param.Config().m_funcId != InputFunc)
            return;
        std::uint32_t const v = param.m_totalVal;
        // Stored before the test for 0, so 5, 0, 5 sends the route for 5 twice.
        if (m_lastInput[output].exchange(v, std::memory_order_relaxed) == v)
            return;
        // There is no input to connect for 0, so the router is asked for its crosspoints instead.
        if (v == 0) {
            m_query.store(true, std::memory_order_relaxed);
            return;
        }
        // Input 5 on output 2 becomes the pair 4 2. A pair takes at most 22 characters, so the 64
        // pairs allowed before a flush fit m_command.
        int const n = std::snprintf(m_command.data() + used, m_command.size() - used, "%2u %2u ", v - 1, output);
        used += static_cast<std::size_t>(n);
        if (++pairs == CommandPairs)
            flush();
    });
    if (pairs)
        flush();
}

int MatrixPro2::AddFixture(std::uint32_t fixture, QString const& id)
{
    Os::WriteKey hold(m_lock);
    Lumadex::VideoId::Properties properties;
    int offset = 0;
    // A text that does not parse patches to output 0.
    ReadFixture(id, properties, offset);
    // A refused offset leaves an earlier patch of this fixture in place and asks for nothing.
    if (!OffsetFits(offset, m_ports))
        return static_cast<int>(m_fixtures.size());
    m_fixtures[fixture] = Payload{nullptr, offset};
    m_query.store(true, std::memory_order_relaxed);
    return static_cast<int>(m_fixtures.size());
}

void MatrixPro2::KeepTimeout()
{
    SlotHold slot(m_slotLock);
    // A query takes the whole tick: neither timer advances, and there is no ping or abort.
    if (m_query.exchange(false, std::memory_order_relaxed)) {
        char query[16];
        int const length = std::snprintf(query, sizeof query, "s l%u\n\n", m_level);
        Send(query, static_cast<std::size_t>(length));
        return;
    }
    m_silence += VideoQThread::TickMs;
    m_pingTimer += VideoQThread::TickMs;
    // The ping interval is shorter than this limit, so a router has been pinged at least once
    // during the silence that ends in an abort.
    if (m_silence >= SilenceMs) {
        MPRO2_LOG(Os::Log::Debug, "MatrixPro2 read timeout " << m_silence);
        emit Abort(m_address);
        // Starts the count over, so the next abort needs another full silence.
        m_silence = 0;
    }
    if (m_pingTimer > PingMs) {
        Send(Pro2Ping, sizeof Pro2Ping - 1);
        m_pingTimer = 0;
        MPRO2_LOG(Os::Log::Debug, "MatrixPro2 KeepTimeout()");
    }
}

void MatrixPro2::Connected()
{
    SlotHold slot(m_slotLock);
    m_query.store(true, std::memory_order_relaxed);
    MPRO2_LOG(Os::Log::Information, "MatrixPro2 Connected() to " << Narrow(m_address).constData());
}

void MatrixPro2::Disconnected()
{
    SlotHold slot(m_slotLock);
    MPRO2_LOG(Os::Log::Information, "MatrixPro2 Disconnected() from " << Narrow(m_address).constData());
}

void MatrixPro2::ReadData(QString const& address, QByteArray const& bytes)
{
    SlotHold slot(m_slotLock);
    if (address != m_address)
        return;
    // Data from this router ends the silence even when no line of it parses.
    m_silence = 0;
    ReplyLines lines(bytes, '\n');
    std::string_view line;
    while (lines.Next(line)) {
        MPRO2_LOG(Os::Log::Debug, "MatrixPro2 ReadData " << std::string(line).c_str());
        long long level = 0;
        long long i = 0;
        long long o = 0;
        // Every level's crosspoints are read as level 1's.
        if (!ParseCrosspoint(line, level, i, o) || o < 0 || o >= static_cast<long long>(m_ports))
            continue;
        // Back to playback's count, so that it compares with m_lastInput: input 4 on the wire is 5
        // here.
        auto const value = static_cast<std::uint32_t>(i + 1);
        bool const external = value != m_lastInput[static_cast<std::size_t>(o)].load(std::memory_order_relaxed);
        SetExternal(InputFunc, static_cast<unsigned int>(o), value, external);
    }
}

} // namespace pb::Video
