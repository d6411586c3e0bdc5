#pragma once

#include "playback/merrow/video/router_driver.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace pb::Video {

// A MatrixPro2 router over its text protocol on level 1: a frame's changed
// routes as one crosspoint command, the crosspoint query after a connection,
// a patch or a released route, a ping every 7,525 ms and the connection
// aborted after 11,250 ms of silence; the crosspoints it reports read back.
class MatrixPro2 : public RouterDriver {
    Q_OBJECT

public:
    static constexpr std::uint16_t InputFunc = 1018;
    static constexpr unsigned int MaxPorts = 32;
    static constexpr unsigned int PingMs = 7500;
    static constexpr unsigned int SilenceMs = 11250;
    // Pairs of one crosspoint command; more changes of a frame go in further commands.
    static constexpr unsigned int CommandPairs = 64;

    explicit MatrixPro2(QString const& id);
    ~MatrixPro2() override;

    void Refresh() override;
    using Engine::Refresh;
    int AddFixture(std::uint32_t fixture, QString const& id) override;

    unsigned int Ports() const { return m_ports; }

    // A crosspoint line as the router writes it: level, input and output,
    // counted from 0; false for any other line.
    static bool ParseCrosspoint(std::string_view line, long long& level, long long& input, long long& output);

public slots:
    void KeepTimeout() override;
    void Connected() override;
    void Disconnected() override;
    void ReadData(QString const& address, QByteArray const& bytes) override;

private:
    std::uint32_t m_level = 1;
    unsigned int m_ports = 8;
    std::array<std::atomic<std::uint32_t>, MaxPorts> m_lastInput{};
    std::atomic<bool> m_query{false};
    unsigned int m_silence = 0;
    unsigned int m_pingTimer = 0;
    // "x l1 ", the pairs and "\n\n"; a pair is at most "%2d %2d " of two
    // ten-digit numbers.
    std::array<char, 8 + CommandPairs * 24> m_command{};
};

// "MatrixPro2" under "Video".
Os::Log::Context const& MatrixPro2LogContext();

} // namespace pb::Video
