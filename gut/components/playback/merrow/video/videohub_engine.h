#pragma once

#include "playback/merrow/video/router_driver.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>

namespace pb::Video {

// A Videohub router over its text protocol: the fixtures' video inputs
// (function 1018) routed to their outputs as blocks of changes, the
// router's routing read back into the fixtures, a ping every ten seconds
// and the connection aborted after fifteen of silence.
class Videohub : public RouterDriver {
    Q_OBJECT

public:
    static constexpr std::uint16_t InputFunc = 1018;
    static constexpr unsigned int MaxPorts = 288;
    // Lines of one routing block; more changes of a frame go in further blocks.
    static constexpr unsigned int BlockLines = 160;
    static constexpr unsigned int PingMs = 10000;
    static constexpr unsigned int SilenceMs = 15000;
    // A label block, its end included.
    static constexpr std::size_t LabelBlockSize = 100;

    explicit Videohub(QString const& id);
    ~Videohub() override;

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
    // "OUTPUT LABELS:" or "INPUT LABELS:" with one numbered label.
    void SendLabel(char const* header, unsigned int number, QString const& label);

    unsigned int m_ports = 12;
    std::array<std::atomic<std::uint32_t>, MaxPorts> m_lastInput{};
    std::atomic<bool> m_query{false};
    unsigned int m_silence = 0;
    unsigned int m_pingTimer = 0;
    // A frame's routing text: a header, at most BlockLines lines and the end.
    std::array<char, 64 + BlockLines * 24> m_block{};
};

// "Videohub" under "Video".
Os::Log::Context const& VideohubLogContext();

} // namespace pb::Video
