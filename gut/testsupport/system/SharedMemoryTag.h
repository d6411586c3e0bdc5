#pragma once

#include "system/os/ossharedmemory.h"

#include <cstdint>

namespace testsupport {

// The tag in a connected segment's header. Another name's live segment may
// hold any of a name's probe keys, the first one too: a program that attaches
// by the key file takes, of the segments at those keys, the one with this tag.
inline std::uint32_t SharedMemoryTag(Os::SharedMemory const& memory)
{
    auto const* const area = static_cast<Os::SharedMemoryStatus const*>(memory.GetUserArea());
    return area ? area[-1].keyFile : 0;
}

} // namespace testsupport
