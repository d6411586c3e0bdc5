#pragma once

// The stream form of trees and messages in memory, for the model's tests.

#include "gearbox/model/tree_node.h"

#include "testsupport/system/ByteStream.h"

#include <cstdint>
#include <vector>

namespace gearboxtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Written(GearBox::TreeNode const& node, unsigned int limit = 0)
{
    testsupport::ByteStream out;
    node.Write(out, 0, limit);
    return out.Bytes();
}

template <class Message>
Bytes Body(Message const& message)
{
    testsupport::ByteStream out;
    message.Write(out);
    return out.Bytes();
}

// Big-endian fields as the streams write them.
inline void Put32(Bytes& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void PutText(Bytes& bytes, char const* text)
{
    std::size_t const length = std::char_traits<char>::length(text);
    Put32(bytes, static_cast<std::uint32_t>(length));
    bytes.insert(bytes.end(), text, text + length);
}

} // namespace gearboxtest
