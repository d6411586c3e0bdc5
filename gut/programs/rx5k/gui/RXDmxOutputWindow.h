#pragma once

#include "pellin/widgets/TinyWindow.h"
#include "playback/playback/transport/pb_dmx.h"

#include <array>
#include <cstdint>
#include <string>

class TinyHorizSpinButton;
class TinyText;

// The levels this node's engine outputs on one DMX universe: five rows of
// 16 channels in hexadecimal, or zoomed one row of 4 in large digits,
// refreshed every 200 ms.
class RXDmxOutputWindow : public TinyMainWindow {
public:
    static constexpr std::uint16_t ScrollId = 3;
    static constexpr std::uint16_t UniverseId = 4;
    static constexpr std::uint16_t ZoomId = 5;
    static constexpr std::uint16_t CloseId = 7;
    static constexpr std::uint16_t TimerId = 0;
    // 4 ticks of 50 ms.
    static constexpr long RefreshTicks = 4;
    static constexpr int RowCount = 5;
    static constexpr int RowChannels = 16;
    static constexpr int ZoomChannels = 4;
    // The first channels that keep the last row within channel 512.
    static constexpr int LastFirstChannel = 512 - RowCount * RowChannels + 1;
    static constexpr int LastZoomedFirstChannel = 512 - ZoomChannels + 1;

    RXDmxOutputWindow();
    ~RXDmxOutputWindow() override;

    SIGNED Message(PegMessage const& msg) override;
    void Refresh();
    // "001:" and a space and two upper-case hexadecimal digits for each
    // channel; " 00" for each without a show or an engine for the universe.
    std::wstring FormatRow(unsigned int first, unsigned int universe, unsigned int count);

    std::int32_t m_firstChannel = 1;
    std::int32_t m_universe = 0;
    bool m_zoom = false;
    TinyText* m_zoomRow = nullptr;
    std::array<TinyText*, RowCount> m_rows{};
    TinyHorizSpinButton* m_universeSpin = nullptr;

private:
    // The universe as the engine last sent it, copied under the engine
    // table's lock and read after it: the lock is held for one copy.
    bool ReadSentLevels(unsigned int universe);
    std::wstring FormatSent(unsigned int first, unsigned int count, bool read) const;
    void Attach(TinyText* row, bool attached);

    pb::Dmx::Universe m_sent;
};
