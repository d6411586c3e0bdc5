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

unsigned int PortsOf(Lumadex::VideoId::Properties const& properties)
{
    bool ok = false;
    int const ports = Lumadex::VideoId::FindElement(properties, Lumadex::VideoId::PropertyStrings::Outports).toInt(&ok);
    if (ok && (ports == 20 || ports == 40 || ports == 72 || ports == 288))
        return static_cast<unsigned int>(ports);
    return 12;
}

} // namespace

Videohub::Videohub(QString const& id) : Engine(id), m_thread(VideohubThread::Get())
{
    m_thread.Add(m_address);
    Connect();
    m_ports = PortsOf(m_properties);
    HUB_LOG(Os::Log::Information, "Videohub engine creation with ports " << m_ports);
}

void Videohub::Connect()
{
    auto const direct = Qt::DirectConnection;
    if (!connect(this, &Videohub::Write, &m_thread, &VideoQThread::WriteData, direct))
        HUB_LOG(Os::Log::Error, "Videohub WriteData connection fails");
    if (!connect(this, &Videohub::Abort, &m_thread, &VideoQThread::Abort, direct))
        HUB_LOG(Os::Log::Error, "Videohub Abort connection fails");
    if (!connect(&m_thread, &VideoQThread::Connected, this, &Videohub::Connected, direct))
        HUB_LOG(Os::Log::Error, "Videohub Connected connection fails");
    if (!connect(&m_thread, &VideoQThread::Disconnected, this, &Videohub::Disconnected, direct))
        HUB_LOG(Os::Log::Error, "Videohub Disconnected connection fails");
    if (!connect(&m_thread, &VideoQThread::KeepTimeout, this, &Videohub::KeepTimeout, direct))
        HUB_LOG(Os::Log::Error, "Videohub KeepTimeout connection fails");
    if (!connect(&m_thread, &VideoQThread::Read, this, &Videohub::ReadData, direct))
        HUB_LOG(Os::Log::Error, "Videohub ReadData connection fails");
}

Videohub::~Videohub()
{
    disconnect(&m_thread, nullptr, this, nullptr);
    disconnect(this, nullptr, &m_thread, nullptr);
    // A slot that began before the disconnection ends first.
    {
        std::lock_guard<std::mutex> hold(m_slotLock);
    }
    m_thread.Remove(m_address);
}

void Videohub::Finish()
{
    HUB_LOG(Os::Log::Information, "Finish Videohub  engine");
    m_thread.Finish();
}

void Videohub::Send(char const* bytes, std::size_t length)
{
    emit Write(m_address, bytes, static_cast<int>(length));
}

void Videohub::Refresh()
{
    constexpr std::size_t headerLength = sizeof RoutingHeader - 1;
    std::memcpy(m_block.data(), RoutingHeader, headerLength);
    m_block[headerLength] = '\n';
    std::size_t const start = headerLength + 1;
    std::size_t used = start;
    unsigned int lines = 0;
    auto flush = [&] {
        m_block[used++] = '\n';
        Send(m_block.data(), used);
        used = start;
        lines = 0;
    };
    Os::ReadKey hold(m_lock);
    for (auto const& [fixture, payload] : m_fixtures) {
        auto const output = static_cast<unsigned int>(payload.output);
        if (!payload.params || output >= m_ports)
            continue;
        for (PlayParam const& param : *payload.params) {
            if (param.m_funcId != InputFunc)
                continue;
            std::uint32_t const v = param.m_totalVal;
            if (m_lastInput[output].exchange(v, std::memory_order_relaxed) == v)
                continue;
            if (v == 0) {
                m_query.store(true, std::memory_order_relaxed);
                continue;
            }
            int const n = std::snprintf(m_block.data() + used, m_block.size() - used, "%2u %2u\n", output, v - 1);
            used += static_cast<std::size_t>(n);
            if (++lines == BlockLines)
                flush();
        }
    }
    if (lines)
        flush();
}

void Videohub::SendLabel(char const* header, unsigned int number, QString const& label)
{
    char block[LabelBlockSize];
    int const lead = std::snprintf(block, sizeof block, "%s\n%u ", header, number);
    // The label's end and the block's: "\n\n" and the terminating NUL.
    std::size_t const room = sizeof block - static_cast<std::size_t>(lead) - 3;
    QByteArray const text = label.toLatin1();
    std::size_t used = static_cast<std::size_t>(lead);
    for (char const c : text) {
        if (used - static_cast<std::size_t>(lead) == room)
            break;
        auto const byte = static_cast<unsigned char>(c);
        // A line end or other control byte would end the block early.
        if (byte < 0x20 || byte == 0x7F)
            continue;
        block[used++] = c;
    }
    block[used++] = '\n';
    block[used++] = '\n';
    Send(block, used);
}

int Videohub::AddFixture(std::uint32_t fixture, QString const& id)
{
    Os::WriteKey hold(m_lock);
    QString protocol;
    QString address;
    Lumadex::VideoId::Properties properties;
    Lumadex::VideoId::Parse(id, protocol, address, properties);
    int const offset = Lumadex::VideoId::FindElement(properties, Lumadex::VideoId::PropertyStrings::Offset).toInt();
    if (static_cast<unsigned int>(offset) >= m_ports) {
        HUB_LOG(Os::Log::Error, "Videohub offset out of range for device max " << m_ports << ", " << offset);
        return static_cast<int>(m_fixtures.size());
    }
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
    std::lock_guard<std::mutex> slot(m_slotLock);
    if (m_query.exchange(false, std::memory_order_relaxed)) {
        Send(Query, sizeof Query - 1);
        return;
    }
    m_silence += TickMs;
    m_pingTimer += TickMs;
    if (m_silence >= SilenceMs) {
        HUB_LOG(Os::Log::Debug, "Videohub KeepTimeout() " << m_silence);
        emit Abort(m_address);
        m_silence = 0;
    }
    if (m_pingTimer > PingMs) {
        Send(Ping, sizeof Ping - 1);
        m_pingTimer = 0;
    }
}

void Videohub::Connected()
{
    std::lock_guard<std::mutex> slot(m_slotLock);
    m_query.store(true, std::memory_order_relaxed);
    HUB_LOG(Os::Log::Information, "Videohub Connected() to " << m_address.toLatin1().constData());
}

void Videohub::Disconnected()
{
    std::lock_guard<std::mutex> slot(m_slotLock);
    HUB_LOG(Os::Log::Information, "Videohub Disconnected() to " << m_address.toLatin1().constData());
}

void Videohub::ReadData(QString const& address, QByteArray const& bytes)
{
    std::lock_guard<std::mutex> slot(m_slotLock);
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
            auto const value = static_cast<std::uint32_t>(i + 1);
            bool const external = value != m_lastInput[static_cast<std::size_t>(o)].load(std::memory_order_relaxed);
            SetExternal(InputFunc, static_cast<unsigned int>(o), value, external);
        }
    }
}

} // namespace pb::Video
