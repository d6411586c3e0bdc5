#pragma once

#include "playback/merrow/video/router_driver.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>

namespace pb::Video {

// A MatrixPro router over its command protocol: the fixtures' video inputs
// (function 1018) tied and taken, presets (355) recalled, RGB mutes (80) set,
// and every output's status polled about once a second and read back into
// the fixtures.
class MatrixPro : public RouterDriver {
    Q_OBJECT

public:
    static constexpr std::uint16_t InputFunc = 1018;
    static constexpr std::uint16_t PresetFunc = 355;
    static constexpr std::uint16_t MuteFunc = 80;
    static constexpr unsigned int MaxPorts = 32;
    static constexpr unsigned int PollMs = 1000;

    explicit MatrixPro(QString const& id);
    ~MatrixPro() override;

    void Refresh() override;
    using Engine::Refresh;
    int AddFixture(std::uint32_t fixture, QString const& id) override;

    unsigned int Ports() const { return m_ports; }

public slots:
    void KeepTimeout() override;
    void Connected() override;
    void Disconnected() override;
    void ReadData(QString const& address, QByteArray const& bytes) override;

private:
    unsigned int m_ports = 8;
    // The last values whole, so that one beyond a byte is not new each frame.
    std::array<std::atomic<std::uint32_t>, MaxPorts> m_lastInput{};
    std::uint32_t m_lastPreset = 0;
    std::array<std::atomic<std::uint32_t>, MaxPorts> m_lastMute{};
    std::atomic<bool> m_query{false};
    unsigned int m_pollTimer = 0;
    // A frame's route and mute lines, one line at most per output each.
    std::array<char, MaxPorts * 24 + 1> m_routes{};
    std::array<char, MaxPorts * 24 + 1> m_mutes{};
};

// "MatrixPro" under "Video".
Os::Log::Context const& MatrixProLogContext();

} // namespace pb::Video
