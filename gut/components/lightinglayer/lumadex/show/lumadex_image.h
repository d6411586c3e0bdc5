#pragma once

#include "system/xtti/glue.h"

#include <cstdint>
#include <vector>

namespace Lumadex {

// A registered value that stores nothing: its stored forms hold no field.
struct Image {
    static xtti::member_map const member_list;

    std::int32_t m_format = 0;
    std::vector<std::uint8_t> m_data;
    std::vector<std::uint8_t> m_mask;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Image);
