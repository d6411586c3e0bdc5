#pragma once

#include "playback/merrow/video/gvnative_message.h"
#include "playback/merrow/video/router_driver.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace pb::Video {

// A GVNative router over its binary protocol: an output set-up (command 81)
// per patched fixture, and a frame's changed crosspoints as batches
// (command 80) of the fixtures' playback values. Its answers are only
// logged: nothing of the router's state comes back.
class GVNative : public RouterDriver {
    Q_OBJECT

public:
    static constexpr std::uint16_t InputFunc = 1018;
    static constexpr unsigned int MaxPorts = 128;

    explicit GVNative(QString const& id);
    ~GVNative() override;

    void Refresh() override;
    using Engine::Refresh;
    int AddFixture(std::uint32_t fixture, QString const& id) override;

    unsigned int Ports() const { return m_ports; }

public slots:
    void Connected() override;
    void ReadData(QString const& address, QByteArray const& bytes) override;

private:
    // The batch of `count` entries sent with the next sequence number.
    void SendBatch(std::uint32_t count);

    unsigned int m_ports = 8;
    // Engine thread only: this driver reports nothing back.
    std::array<std::int32_t, MaxPorts> m_lastSent{};
    std::uint32_t m_sequence = 0;
    // A frame's batch, made once with the driver.
    std::unique_ptr<GVMessage> m_batch;
};

// "GVNative" under "Video".
Os::Log::Context const& GVNativeLogContext();

} // namespace pb::Video
