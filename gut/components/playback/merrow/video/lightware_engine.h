#pragma once

#include "playback/merrow/video/router_driver.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

namespace pb::Video {

// A Lightware router over its braced text commands: a frame's changed
// crosspoints (function 1018), mutes (903) and preset (355) in one line, the
// state query after a connection, a patch and some answers, and the
// crosspoints and mutes the router answers read back.
class Lightware : public RouterDriver {
    Q_OBJECT

public:
    static constexpr std::uint16_t InputFunc = 1018;
    static constexpr std::uint16_t MuteFunc = 903;
    static constexpr std::uint16_t PresetFunc = 355;
    static constexpr unsigned int MaxPorts = 32;
    // A frame's commands in one line; more go in further lines.
    static constexpr std::size_t BatchSize = 2048;

    // What one answer line reports.
    struct Answer {
        enum Kind {
            Input,
            Mute,
            Query
        };
        Kind kind;
        // 0-based; unused for a query.
        unsigned int output;
        unsigned int value;
    };

    explicit Lightware(QString const& id);
    ~Lightware() override;

    void Refresh() override;
    using Engine::Refresh;
    int AddFixture(std::uint32_t fixture, QString const& id) override;

    unsigned int Ports() const { return m_ports; }

    // The reports of one answer line on a router of `ports` outputs, in order.
    static void ParseAnswer(std::string_view line, unsigned int ports,
                            std::function<void(Answer const&)> const& report);

public slots:
    void KeepTimeout() override;
    void Connected() override;
    void ReadData(QString const& address, QByteArray const& bytes) override;

private:
    std::atomic<bool> m_query{false};
    unsigned int m_ports = 16;
    std::array<std::atomic<std::uint32_t>, MaxPorts> m_lastInput{};
    std::array<std::atomic<std::uint32_t>, MaxPorts> m_lastMute{};
    // Whole, so that a preset beyond a byte is not new every frame.
    std::uint32_t m_lastPreset = 0;
    std::array<char, BatchSize> m_batch{};
};

// "Lightware" under "Video".
Os::Log::Context const& LightwareLogContext();

} // namespace pb::Video
