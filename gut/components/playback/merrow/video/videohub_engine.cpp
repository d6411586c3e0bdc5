/*
 * Drives a router over a line-based text protocol. Refresh compares each fixture's input value
 * with the last one recorded for its output and sends the differences as routing blocks. The slots
 * serve the connection side: they ask for the routing, ping, abort a silent connection and hand
 * reported routes back to the fixtures. Input values are held one above the number on the wire, so
 * 0 means no input. m_query joins the two sides: code that needs the routing read sets it, and the
 * next KeepTimeout sends the query.
 */
#include "playback/merrow/video/videohub_engine.h"

#include "playback/merrow/playparam.h"
#include "playback/merrow/video/video_log.h"
#include "playback/merrow/video/video_qthread.h"
#include "playback/merrow/video/video_reply.h"

#include <cstdio>
#include <cstring>

namespace pb::Video {

Os::Log::Context const& VideohubLogContext()
{
    static Os::Log::Context context("Videohub", VideoLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace {

#define HUB_LOG(severity, message) OS_LOG(VideohubLogContext(), (severity), message)

constexpr char RoutingHeader[] = "VIDEO OUTPUT ROUTING:";
constexpr char Query[] = "VIDEO OUTPUT ROUTING:\n\n";
constexpr char Ping[] = "PING:\n\n";
constexpr unsigned int TickMs = VideoQThread::TickMs;

} // namespace

Videohub::Videohub(QString const& id) : RouterDriver(id, VideohubThread::Get(), "Videohub", VideohubLogContext())
{
    Bind(BindAll);
    // m_ports bounds every index into m_lastInput, so the largest size listed here must not exceed
    // MaxPorts.
    m_ports = OutportsOf(m_properties, {20, 40, 72, 288}, 12);
    HUB_LOG(Os::Log::Information, "Videohub engine creation with ports " << m_ports);
}

Videohub::~Videohub()
{
    // Done here rather than left to the base: once this destructor ends, virtual calls no longer
    // reach this class's slots.
    Unbind();
}

void Videohub::Refresh()
{
    constexpr std::size_t headerLength = sizeof RoutingHeader - 1;
    std::memcpy(m_block.data(), RoutingHeader, headerLength);
    m_block[headerLength] = '\n';
    std::size_t const start = headerLength + 1;
    std::size_t used = start;
    unsigned int lines = 0;
    // Ends the block with its empty line and rewinds to just after the header, which stays in
    // m_block for the next block.
    auto flush = [&] {
        m_block[used++] = '\n';
        Send(m_block.data(), used);
        used = start;
        lines = 0;
    };
    Os::ReadKey hold(m_lock);
    ForEachParam(m_ports, [&](unsigned int output, PlayParam const& param) {
        if (param.Config().m_funcId != InputFunc)
            return;
        std::uint32_t const v = param.m_totalVal;
        // The exchange records the value as it compares, so an unchanged input is sent once, not
        // every frame.
        if (m_lastInput[output].exchange(v, std::memory_order_relaxed) == v)
            return;
        // No input has no number to send, and v - 1 would wrap; the router is asked for its actual
        // routing instead.
        if (v == 0) {
            m_query.store(true, std::memory_order_relaxed);
            return;
        }
        // Output 3 with value 5 gives " 3  4". Two 32-bit numbers, the blank and the line end take
        // at most 22 characters, within the 24 that m_block allows per line.
        int const n = std::snprintf(m_block.data() + used, m_block.size() - used, "%2u %2u\n", output, v - 1);
        used += static_cast<std::size_t>(n);
        if (++lines == BlockLines)
            flush();
    });
    if (lines)
        flush();
}

void Videohub::SendLabel(char const* header, unsigned int number, QString const& label)
{
    char block[LabelBlockSize];
    // For output 12 the lead "OUTPUT LABELS:", line end, "12 " is 18 bytes, which leaves 100 - 18
    // - 3 = 79 for the text.
    int const lead = std::snprintf(block, sizeof block, "%s\n%u ", header, number);
    // The label's end and the block's: "\n\n" and the terminating NUL.
    std::size_t const room = sizeof block - static_cast<std::size_t>(lead) - 3;
    QByteArray const text = CleanLabel(label, room).toLatin1();
    std::size_t used = static_cast<std::size_t>(lead);
    std::memcpy(block + used, text.constData(), static_cast<std::size_t>(text.size()));
    used += static_cast<std::size_t>(text.size());
    block[used++] = '\n';
    block[used++] = '\n';
    Send(block, used);
}

int Videohub::AddFixture(std::uint32_t fixture, QString const& id)
{
    Os::WriteKey hold(m_lock);
    Lumadex::VideoId::Properties properties;
    int offset = 0;
    // A text that does not parse patches to output 0.
    ReadFixture(id, properties, offset);
    // A refused fixture is not stored and sends no labels; the count returned is then unchanged.
    if (!OffsetFits(offset, m_ports))
        return static_cast<int>(m_fixtures.size());
    m_fixtures[fixture] = Payload{nullptr, offset};
    auto const number = static_cast<unsigned int>(offset);
    QString const output = Lumadex::VideoId::FindElement(properties, Lumadex::VideoId::PropertyStrings::OutputLabel);
    if (!output.isEmpty())
        SendLabel("OUTPUT LABELS:", number, output);
    QString const input = Lumadex::VideoId::FindElement(properties, Lumadex::VideoId::PropertyStrings::InputLabel);
    if (!input.isEmpty())
        SendLabel("INPUT LABELS:", number, input);
    m_query.store(true, std::memory_order_relaxed);
    return static_cast<int>(m_fixtures.size());
}

void Videohub::KeepTimeout()
{
    SlotHold slot(m_slotLock);
    // Reading and clearing in one step merges several requests into one query. Such a tick returns
    // early and advances neither timer.
    if (m_query.exchange(false, std::memory_order_relaxed)) {
        Send(Query, sizeof Query - 1);
        return;
    }
    m_silence += TickMs;
    m_pingTimer += TickMs;
    // At 25 ms a tick this is reached on the 600th counted tick without data. Zeroing the count
    // gives the connection another full period before the next abort.
    if (m_silence >= SilenceMs) {
        HUB_LOG(Os::Log::Debug, "Videohub KeepTimeout() " << m_silence);
        emit Abort(m_address);
        m_silence = 0;
    }
    // Strictly greater, so a ping goes out on the 401st counted tick, at 10025 ms.
    if (m_pingTimer > PingMs) {
        Send(Ping, sizeof Ping - 1);
        m_pingTimer = 0;
    }
}

void Videohub::Connected()
{
    SlotHold slot(m_slotLock);
    m_query.store(true, std::memory_order_relaxed);
    HUB_LOG(Os::Log::Information, "Videohub Connected() to " << m_address.toLatin1().constData());
}

void Videohub::Disconnected()
{
    SlotHold slot(m_slotLock);
    HUB_LOG(Os::Log::Information, "Videohub Disconnected() to " << m_address.toLatin1().constData());
}

void Videohub::ReadData(QString const& address, QByteArray const& bytes)
{
    SlotHold slot(m_slotLock);
    // The thread is shared by all routers of this kind, so bytes from other addresses arrive here
    // too.
    if (address != m_address)
        return;
    m_silence = 0;
    ReplyLines lines(bytes, '\n');
    std::string_view line;
    while (lines.Next(line)) {
        HUB_LOG(Os::Log::Debug, "Videohub ReadData " << std::string(line).c_str());
        if (line.find(RoutingHeader) == std::string_view::npos)
            continue;
        // The block's routes; the line that ends it is passed over.
        while (lines.Next(line)) {
            long long o = 0;
            long long i = 0;
            if (!ParseTwoNumbers(line, o, i))
                break;
            if (o < 0 || o >= static_cast<long long>(m_ports))
                continue;
            // Input 4 on the wire becomes 5. A route equal to the recorded value, such as the echo
            // of a change sent by Refresh, is passed on as not external.
            auto const value = static_cast<std::uint32_t>(i + 1);
            bool const external = value != m_lastInput[static_cast<std::size_t>(o)].load(std::memory_order_relaxed);
            SetExternal(InputFunc, static_cast<unsigned int>(o), value, external);
        }
    }
}

} // namespace pb::Video
