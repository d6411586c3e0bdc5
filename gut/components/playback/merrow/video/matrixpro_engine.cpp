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
constexpr char StatusFormat[] = "Out[%d]: Video %d, PVideo %d, VRouted %3s, RGBMute %3s";

unsigned int PortsOf(Lumadex::VideoId::Properties const& properties)
{
    QString const text = Lumadex::VideoId::FindElement(properties, Lumadex::VideoId::PropertyStrings::Outports);
    bool ok = false;
    unsigned int const ports = text.toUInt(&ok);
    return ok && (ports == 16 || ports == 32) ? ports : 8;
}

} // namespace

MatrixPro::MatrixPro(QString const& id) : Engine(id), m_thread(MatrixProThread::Get())
{
    m_thread.Add(m_address);
    Connect();
    m_ports = PortsOf(m_properties);
    MPRO_LOG(Os::Log::Information, "MatrixPro creation with ports " << m_ports);
}

void MatrixPro::Connect()
{
    auto const direct = Qt::DirectConnection;
    if (!connect(this, &MatrixPro::Write, &m_thread, &VideoQThread::WriteData, direct))
        MPRO_LOG(Os::Log::Error, "MatrixPro WriteData connection fails");
    if (!connect(this, &MatrixPro::Abort, &m_thread, &VideoQThread::Abort, direct))
        MPRO_LOG(Os::Log::Error, "MatrixPro Abort connection fails");
    if (!connect(&m_thread, &VideoQThread::Connected, this, &MatrixPro::Connected, direct))
        MPRO_LOG(Os::Log::Error, "MatrixPro Connected connection fails");
    if (!connect(&m_thread, &VideoQThread::Disconnected, this, &MatrixPro::Disconnected, direct))
        MPRO_LOG(Os::Log::Error, "MatrixPro Disconnected connection fails");
    if (!connect(&m_thread, &VideoQThread::KeepTimeout, this, &MatrixPro::KeepTimeout, direct))
        MPRO_LOG(Os::Log::Error, "MatrixPro KeepTimeout connection fails");
    if (!connect(&m_thread, &VideoQThread::Read, this, &MatrixPro::ReadData, direct))
        MPRO_LOG(Os::Log::Error, "MatrixPro ReadData connection fails");
}

MatrixPro::~MatrixPro()
{
    MPRO_LOG(Os::Log::Information, "MatrixProEngine deletion of " << m_address.toLatin1().constData());
    disconnect(&m_thread, nullptr, this, nullptr);
    disconnect(this, nullptr, &m_thread, nullptr);
    // A slot that began before the disconnection ends first.
    {
        std::lock_guard<std::mutex> hold(m_slotLock);
    }
    m_thread.Remove(m_address);
}

void MatrixPro::Finish()
{
    MPRO_LOG(Os::Log::Information, "Finish MatrixPro  engine");
    m_thread.Finish();
}

void MatrixPro::Send(char const* bytes, std::size_t length)
{
    emit Write(m_address, bytes, static_cast<int>(length));
}

void MatrixPro::Refresh()
{
    std::size_t routes = 0;
    std::size_t mutes = 0;
    bool preset = false;
    {
        Os::ReadKey hold(m_lock);
        for (auto const& [fixture, payload] : m_fixtures) {
            auto const o = static_cast<unsigned int>(payload.output);
            if (!payload.params || o >= m_ports)
                continue;
            for (PlayParam const& param : *payload.params) {
                std::uint32_t const v = param.m_totalVal;
                if (param.m_funcId == InputFunc) {
                    if (m_lastInput[o].exchange(v, std::memory_order_relaxed) == v || v == 0)
                        continue;
                    // Two fixtures on one output may each add a line.
                    if (routes + 24 < m_routes.size())
                        routes += static_cast<std::size_t>(std::snprintf(
                            m_routes.data() + routes, m_routes.size() - routes, "RTEMP %2u %2u\r", o + 1, v));
                } else if (param.m_funcId == PresetFunc) {
                    if (v == m_lastPreset)
                        continue;
                    m_lastPreset = v;
                    preset |= v != 0;
                } else if (param.m_funcId == MuteFunc) {
                    if (m_lastMute[o].exchange(v, std::memory_order_relaxed) == v)
                        continue;
                    if (mutes + 24 < m_mutes.size())
                        mutes += static_cast<std::size_t>(std::snprintf(m_mutes.data() + mutes, m_mutes.size() - mutes,
                                                                        "RGBMUTE %2u %u\r", o + 1, v));
                }
            }
        }
    }
    if (routes) {
        MPRO_LOG(Os::Log::Debug, "MatrixPro take send " << std::string(m_routes.data(), routes).c_str());
        Send(m_routes.data(), routes);
        Send(Take, sizeof Take - 1);
        m_query.store(true, std::memory_order_relaxed);
    }
    if (preset) {
        char command[32];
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
    QString protocol;
    QString address;
    Lumadex::VideoId::Properties properties;
    Lumadex::VideoId::Parse(id, protocol, address, properties);
    int const offset = Lumadex::VideoId::FindElement(properties, Lumadex::VideoId::PropertyStrings::Offset).toInt();
    m_fixtures[fixture] = Payload{nullptr, offset};
    m_query.store(true, std::memory_order_relaxed);
    return static_cast<int>(m_fixtures.size());
}

void MatrixPro::KeepTimeout()
{
    std::lock_guard<std::mutex> slot(m_slotLock);
    if (m_query.exchange(false, std::memory_order_relaxed)) {
        Send(Poll, sizeof Poll - 1);
        return;
    }
    m_pollTimer += VideoQThread::TickMs;
    if (m_pollTimer > PollMs) {
        m_query.store(true, std::memory_order_relaxed);
        m_pollTimer = 0;
        MPRO_LOG(Os::Log::Debug, "MatrixPro KeepTimeout()");
    }
}

void MatrixPro::Connected()
{
    std::lock_guard<std::mutex> slot(m_slotLock);
    m_query.store(true, std::memory_order_relaxed);
    MPRO_LOG(Os::Log::Information, "MatrixPro Connected() to " << m_address.toLatin1().constData());
}

void MatrixPro::Disconnected()
{
    std::lock_guard<std::mutex> slot(m_slotLock);
    MPRO_LOG(Os::Log::Information, "MatrixPro Disconnected() from " << m_address.toLatin1().constData());
}

void MatrixPro::ReadData(QString const& address, QByteArray const& bytes)
{
    std::lock_guard<std::mutex> slot(m_slotLock);
    if (address != m_address)
        return;
    ReplyLines lines(bytes, '\r');
    std::string_view line;
    while (lines.Next(line)) {
        long long numbers[3] = {};
        std::string_view words[2];
        if (!ScanLine(line, StatusFormat, numbers, words))
            continue;
        MPRO_LOG(Os::Log::Debug, "MatrixPro ReadData " << std::string(line).c_str());
        long long const o = numbers[0] - 1;
        if (o < 0 || o >= static_cast<long long>(m_ports))
            continue;
        auto const output = static_cast<std::size_t>(o);
        auto const video = static_cast<std::uint32_t>(numbers[1]);
        SetExternal(InputFunc, static_cast<unsigned int>(o), video,
                    video != m_lastInput[output].load(std::memory_order_relaxed));
        std::uint32_t const mute = words[1].substr(0, 2) == "ON" ? 1 : 0;
        SetExternal(MuteFunc, static_cast<unsigned int>(o), mute,
                    mute != m_lastMute[output].load(std::memory_order_relaxed));
    }
}

} // namespace pb::Video
