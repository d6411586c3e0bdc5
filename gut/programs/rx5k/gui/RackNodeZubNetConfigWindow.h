#pragma once

#include "pellin/widgets/TinyWindow.h"

#include <cstdint>

class TinyNumEdit;

// "Network Configuration": the node's net number and LAN session port.
// A change goes into this node's physical-node record and the persistent
// node data, and the node brings its LAN adapter up again.
class RackNodeZubNetConfigWindow : public TinyMainWindow {
public:
    static constexpr std::uint16_t UserNumEditId = 3;
    static constexpr std::uint16_t PortNumEditId = 5;
    static constexpr std::uint16_t StatusId = 7;
    static constexpr std::uint16_t FixtureId = 8;
    static constexpr std::uint16_t OkId = 9;
    static constexpr std::uint16_t CancelId = 10;

    RackNodeZubNetConfigWindow();

    SIGNED Message(PegMessage const& msg) override;
    // False when a value was refused (told through Os::Alert): nothing is
    // stored and the screen stays.
    bool ApplyChanges();

    std::uint32_t m_oldUserNum = 1;
    std::uint32_t m_oldPortNum = 0;
    std::uint32_t m_newUserNum = 0;
    std::uint32_t m_newPortNum = 0;
    TinyNumEdit* m_userNumEdit = nullptr;
    TinyNumEdit* m_portNumEdit = nullptr;
};
