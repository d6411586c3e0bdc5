#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/network/lumadex_preference_enums.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace Lumadex {

// The commands of the four keys around the trackball or an encoder.
class BallKeyFunctions {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 778; }

    bool operator==(BallKeyFunctions const&) const = default;

    ButtonCommand ul;
    ButtonCommand ur;
    ButtonCommand dl;
    ButtonCommand dr;
};

// The pushed buttons of the record toolbar, one bit per button code.
class RecordToolbarPrefs {
public:
    using BUTTON_PUSHED = unsigned int;

    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 1389; }

    bool operator==(RecordToolbarPrefs const&) const = default;

    // Codes wrap at 32.
    bool isPushed(BUTTON_PUSHED button) const { return (data >> (button % 32)) & 1u; }
    void pushButton(BUTTON_PUSHED button, bool pushed)
    {
        std::uint32_t const bit = 1u << (button % 32);
        data = pushed ? data | bit : data & ~bit;
    }

    // Buttons 1, 8 and 16.
    std::uint32_t data = 0x00010102;
};

class MaskingPrefs {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 1454; }

    bool operator==(MaskingPrefs const&) const = default;

    MaskingMode m_recordMode = Additive;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::BallKeyFunctions);
XTTI_DECLARE(Lumadex::RecordToolbarPrefs);
XTTI_DECLARE(Lumadex::MaskingPrefs);
