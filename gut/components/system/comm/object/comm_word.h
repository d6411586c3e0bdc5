#pragma once

#include "system/qorlib/stream.h"

#include <cstdint>

namespace Comm {

// One 32-bit big-endian word of a map or reference form: straight from the
// stream's window while it holds the bytes, else through read. False once
// the stream has failed.
inline bool ReadWord(qor::istream& stream, std::uint32_t& word)
{
    if (unsigned char const* p = stream.get_room(4)) {
        word = static_cast<std::uint32_t>(qor::load_big_endian(p, 4));
        return true;
    }
    stream >> word;
    return stream.igood();
}

} // namespace Comm
