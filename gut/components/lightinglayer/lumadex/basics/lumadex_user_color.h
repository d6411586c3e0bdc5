#pragma once

#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "system/xtti/glue.h"

namespace Lumadex {

enum UserColorType : unsigned int {
    UserColor_None = 0,
    UserColor_Custom = 1,
    UserColor_Fixed = 2,
    UserColor_Auto = 3,
};

// The colour a user gives an item: none, a colour of their own, one of the
// fixed colours, or one picked for them. An owner that picks none turns an
// automatic colour into the user's own.
class UserColor {
public:
    static constexpr unsigned int FixedColorCount = 15;

    bool IsSet() const;
    void setSupportsAuto(bool supports);
    bool getSupportsAuto() const { return m_supportsAuto; }

    static unsigned int GetFixedColorCount() { return FixedColorCount; }
    // Full scale 0xFFFFFF per component; black past the table.
    static RGB GetFixedColor(unsigned int index);
    // Black for none.
    RGB GetColor() const;

    UserColorType type = UserColor_None;
    unsigned int fixedIndex = 0;
    RGB colorValue;

    static xtti::member_map const member_list;

private:
    // Not stored: the owner sets it.
    bool m_supportsAuto = true;
};

// Types first; then the fixed index, or red, green and blue of custom
// colours; none and automatic colours compare equal.
int compare(UserColor const& a, UserColor const& b);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::UserColorType);
XTTI_DECLARE(Lumadex::UserColor);
