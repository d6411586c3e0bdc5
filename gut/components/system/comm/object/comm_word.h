#pragma once

#include "system/qorlib/byte_order.h"
#include "system/qorlib/stream.h"

#include <cstdint>
#include <span>

namespace Comm {

// One 32-bit big-endian word of a map, reference or object form: straight
// from the stream's window while it holds the bytes, else through read. False
// once the stream has failed. A map moves several words per object, so the
// window saves a virtual call for each.
inline bool ReadWord(qor::istream& stream, std::uint32_t& word)
{
    if (unsigned char const* p = stream.get_room(4)) {
        word = qor::get_be32(std::span<unsigned char const>(p, 4), 0);
        return true;
    }
    stream >> word;
    return stream.igood();
}

// The same for writing: into the window while it has room, else through write.
inline void WriteWord(qor::ostream& stream, std::uint32_t word)
{
    if (unsigned char* p = stream.put_room(4))
        qor::put_be32(std::span<unsigned char>(p, 4), 0, word);
    else
        stream << word;
}

} // namespace Comm
