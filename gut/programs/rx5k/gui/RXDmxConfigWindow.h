#pragma once

#include "pellin/widgets/TinyWindow.h"

class TinyCheckBox;
class TinyNumEdit;

// The refresh rate of the node's DMX outputs and their inter-slot time (0
// or 20 us), both kept in this node's output box in the show, whose rate
// the output thread's period follows.
class RXDmxConfigWindow : public TinyMainWindow {
public:
    static constexpr std::uint16_t RefreshEditId = 3;
    static constexpr std::uint16_t ZeroInterSlotId = 11;
    static constexpr std::uint16_t ViewOutputsId = 6;
    static constexpr std::uint16_t OkId = 7;
    static constexpr std::uint16_t CancelId = 8;
    // Without an output box.
    static constexpr unsigned int DefaultRate = 25;
    static constexpr unsigned int DefaultInterSlot = 20;
    // The highest rate each inter-slot time allows.
    static constexpr unsigned int MaxRateNoInterSlot = 42;
    static constexpr unsigned int MaxRateWithInterSlot = 29;

    RXDmxConfigWindow();

    SIGNED Message(PegMessage const& msg) override;
    // The rate limited by the inter-slot time chosen, stored when either
    // changed.
    void ApplyChanges();

    TinyNumEdit* m_refreshEdit = nullptr;
    unsigned int m_refreshRate = DefaultRate;
    TinyCheckBox* m_zeroInterSlot = nullptr;
    unsigned int m_interSlotTime = DefaultInterSlot;
};
