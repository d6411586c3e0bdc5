#include "cloud/cloud_datagram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

// The stream a multicast packet is written into: its bytes back to back up
// to a datagram's 1,472, through its window or its write alike; what does not
// fit is dropped whole and ends the stream until it is emptied.

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(cloud::Datagram const& datagram)
{
    return Bytes(datagram.Bytes().begin(), datagram.Bytes().end());
}

TEST(CloudDatagramTest, WritesFillItToTheDatagramLimitAndWhatDoesNotFitIsDropped)
{
    auto datagram = std::make_unique<cloud::Datagram>();
    qor::ostream& stream = *datagram;
    stream << std::uint16_t(0x0102);
    std::uint8_t const three[] = {3, 4, 5};
    stream.write(three, 3);
    EXPECT_EQ(Of(*datagram), (Bytes{1, 2, 3, 4, 5}));

    std::uint8_t const one = 6;
    EXPECT_TRUE(stream.replace(4, &one, 1));
    EXPECT_FALSE(stream.replace(4, three, 2)) << "past the bytes written";
    EXPECT_EQ(Of(*datagram), (Bytes{1, 2, 3, 4, 6}));

    Bytes const rest(cloud::Datagram::Capacity - 5, 0xEE);
    stream.write(rest.data(), static_cast<unsigned int>(rest.size()));
    EXPECT_TRUE(stream.ogood());
    EXPECT_EQ(stream.osize(), 1472);
    stream.write(&one, 1);
    EXPECT_TRUE(stream.oeof());
    EXPECT_EQ(stream.osize(), 1472) << "the byte past the limit is dropped";
    EXPECT_FALSE(stream.replace(0, &one, 1)) << "an ended stream takes nothing";

    stream.oflush();
    EXPECT_TRUE(stream.ogood());
    stream << std::uint8_t(9);
    EXPECT_EQ(Of(*datagram), Bytes{9});

    // A write too long for the room left takes none of it; later ones neither.
    stream.write(rest.data(), static_cast<unsigned int>(rest.size()));
    stream.write(rest.data(), static_cast<unsigned int>(rest.size()));
    stream << std::uint8_t(1);
    EXPECT_EQ(stream.osize(), static_cast<std::int32_t>(1 + rest.size()));
    EXPECT_TRUE(stream.oeof());
}

} // namespace
