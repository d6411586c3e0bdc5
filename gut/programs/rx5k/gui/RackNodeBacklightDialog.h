#pragma once

#include "pellin/widgets/TinyWindow.h"

class TinyNumEdit;

// Sets after how many seconds without a key press the backlight goes off,
// or keeps it on for good; the choice is kept until "OK".
class RackNodeBacklightDialog : public TinyMainWindow {
public:
    static constexpr std::uint16_t TimeoutEditId = 4;
    static constexpr std::uint16_t PermanentId = 7;
    static constexpr std::uint16_t OkId = 9;
    static constexpr std::uint16_t CancelId = 10;
    // What unchecking "Permanent" offers when the light was permanent.
    static constexpr unsigned int OfferedSeconds = 300;

    RackNodeBacklightDialog();

    SIGNED Message(PegMessage const& msg) override;
    // Stores and applies the choice when it differs from the time-out in use.
    void ApplyChanges();

    TinyNumEdit* m_timeoutEdit = nullptr;
    bool m_permanent = false;
    unsigned int m_timeoutSecs = 0;
};
