/*
 * Tests the byte layout of the discovery messages in both directions. Writers are compared with
 * literal bytes, command id included; readers get the payload after that id and must either return
 * the expected value or refuse it. Numbers travel with the high byte first.
 */
#include "system/comm/database/comm_discovery_message.h"

#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Comm::Discovery;
using testsupport::ByteStream;
using testsupport::HexBytes;

TEST(DiscoveryMessageTest, EachCommandHasItsExactBytes)
{
    struct Case {
        char const* name;
        std::function<void(qor::ostream&)> write;
        std::string bytes;
    };
    Case const cases[] = {
        {"discover", [](qor::ostream& s) { WriteCommand(s, DiscoverCommand); }, "00 01"},
        {"shutdown", [](qor::ostream& s) { WriteCommand(s, ShutdownCommand); }, "00 03"},
        {"request", [](qor::ostream& s) { WriteCommand(s, ReqServerIdCommand); }, "00 04"},
        {"advertise with a name",
         [](qor::ostream& s) {
             // After the command come a flag byte, two 32-bit numbers, the count of characters and
             // two bytes for each: 0x01020304, 5, 2, then 0041 0062.
             WriteAdvertise(s, Advertise{true, 0x01020304, 5, L"Ab"});
         },
         "00 02 01 01 02 03 04 00 00 00 05 00 00 00 02 00 41 00 62"},
        {"advertise without clients or name",
         [](qor::ostream& s) {
             // An empty name still writes its count of 0, so the message is never shorter than 15
             // bytes.
             WriteAdvertise(s, Advertise{false, 9, 0, L""});
         },
         "00 02 00 00 00 00 09 00 00 00 00 00 00 00 00"},
        {"server id, orderly",
         [](qor::ostream& s) {
             // The GUID takes 14 bytes, two 32-bit numbers and six bytes of device id, and the
             // orderly flag follows as the last byte.
             WriteServerId(s, ServerId{Gut::Guid(2, 1, Gut::DeviceId()), true});
         },
         "00 05 00 00 00 02 00 00 00 01 00 00 00 00 00 00 01"},
        {"server id of the null guid",
         [](qor::ostream& s) {
             WriteServerId(s, ServerId{Gut::Guid(), false});
         },
         "00 05 00 00 00 21 00 00 00 00 00 00 00 00 00 00 00"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ByteStream stream;
        c.write(stream);
        EXPECT_EQ(stream.Bytes(), HexBytes(c.bytes));
    }
}

// The payloads after the command id, and back; cut and lying ones fail.
TEST(DiscoveryMessageTest, AdvertisesAreReadBackOrRefused)
{
    struct Case {
        char const* name;
        std::string bytes;
        bool good;
        Advertise expected;
    };
    // The refused payloads end inside the second number, before the name's count or within its
    // characters. One claims 0x7fffffff characters with two bytes left, which must come back as
    // false.
    Case const cases[] = {
        {"whole", "01 01 02 03 04 00 00 00 05 00 00 00 02 00 41 00 62", true, {true, 0x01020304, 5, L"Ab"}},
        {"any flag but 0 is true", "07 00 00 00 01 00 00 00 00 00 00 00 00", true, {true, 1, 0, L""}},
        {"trailing bytes unread", "00 00 00 00 01 00 00 00 02 00 00 00 00 ff ff", true, {false, 1, 2, L""}},
        {"ends in the cluster id", "01 00 00 00 01 00 00", false, {}},
        {"no name", "01 00 00 00 01 00 00 00 02", false, {}},
        {"a name longer than the datagram", "01 00 00 00 01 00 00 00 02 7f ff ff ff 00 41", false, {}},
        {"a name cut short", "01 00 00 00 01 00 00 00 02 00 00 00 02 00 41", false, {}},
        {"empty", "", false, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ByteStream stream(HexBytes(c.bytes));
        Advertise read;
        EXPECT_EQ(ReadAdvertise(stream, read), c.good);
        // After a refusal the content of read is not looked at, so the expected value of those
        // cases is only a filler.
        if (!c.good)
            continue;
        EXPECT_EQ(read, c.expected);
        ByteStream again;
        WriteAdvertise(again, read);
        // After the command id and the flag, which is written as 0 or 1.
        std::vector<std::uint8_t> const written(again.Bytes().begin() + 3, again.Bytes().end());
        // The flag is left out because 07 is read as true and written back as 01. The length comes
        // from the rewritten bytes, so trailing input such as ff ff is not compared.
        EXPECT_EQ(written,
                  std::vector<std::uint8_t>(stream.Bytes().begin() + 1, stream.Bytes().begin() + 1 + written.size()));
    }
}

TEST(DiscoveryMessageTest, ServerIdsAreReadBackOrRefused)
{
    struct Case {
        char const* name;
        std::string bytes;
        bool good;
        ServerId expected;
    };
    // The flag is the 15th byte: ff there still reads as true, while a payload of 14 bytes holds a
    // whole GUID and is refused for want of it.
    Case const cases[] = {
        {"orderly", "00 00 00 02 00 00 00 01 00 00 00 00 00 00 01", true, {Gut::Guid(2, 1, Gut::DeviceId()), true}},
        {"null guid", "00 00 00 21 00 00 00 00 00 00 00 00 00 00 00", true, {Gut::Guid(), false}},
        {"any flag but 0 is orderly",
         "00 00 00 02 00 00 00 03 00 00 00 00 00 00 ff",
         true,
         {Gut::Guid(2, 3, Gut::DeviceId()), true}},
        {"no flag", "00 00 00 02 00 00 00 01 00 00 00 00 00 00", false, {}},
        {"cut guid", "00 00 00 02 00 00", false, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ByteStream stream(HexBytes(c.bytes));
        ServerId read;
        EXPECT_EQ(ReadServerId(stream, read), c.good);
        if (c.good) {
            EXPECT_EQ(read, c.expected);
        }
    }
}

} // namespace
