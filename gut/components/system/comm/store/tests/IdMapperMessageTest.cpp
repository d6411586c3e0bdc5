/*
 * Pins down the bytes that id mapper managers exchange: a two-byte code, followed by a schema map
 * in all messages but the sync request. The writers and ReadMap are checked against the same pair
 * of constants, so a change to the form on one side alone fails here.
 */
#include "system/comm/store/comm_id_mapper_message.h"

#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::IdMapperMessage;
using Comm::SchemaArchiveIdMap;
using testsupport::HexBytes;

SchemaArchiveIdMap const Mappings{{3, {{5, 65536}}}, {4, {}}};
// Schema 3 holds object 5 with archive id 65536 (00 01 00 00), then an end word; schema 4 has no
// pairs, just its end word; the last FF FF FF FF ends the whole map.
char const* const MappingsForm = "00 00 00 03 00 00 00 05 00 01 00 00 FF FF FF FF 00 00 00 04 FF FF FF FF FF FF FF FF";

TEST(IdMapperMessageTest, EachMessageHasItsExactBytes)
{
    struct Case {
        char const* name;
        std::function<void(qor::ostream&)> write;
        Bytes bytes;
    };
    Case const cases[] = {
        {"sync request", [](qor::ostream& s) { IdMapperMessage::WriteSyncRequest(s); }, HexBytes("00 01")},
        {"sync reply", [](qor::ostream& s) { IdMapperMessage::WriteSyncReply(s, Mappings); },
         HexBytes(std::string("00 00 ") + MappingsForm)},
        {"empty sync reply", [](qor::ostream& s) { IdMapperMessage::WriteSyncReply(s, {}); },
         HexBytes("00 00 FF FF FF FF")},
        {"update request", [](qor::ostream& s) { IdMapperMessage::WriteUpdateRequest(s, Mappings); },
         HexBytes(std::string("00 02 ") + MappingsForm)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ByteStream out;
        c.write(out);
        EXPECT_EQ(out.Bytes(), c.bytes);
    }
}

TEST(IdMapperMessageTest, AMapAfterTheCodeReadsOnlyWhole)
{
    Bytes const whole = HexBytes(MappingsForm);
    struct Case {
        char const* name;
        Bytes bytes;
        bool read;
        SchemaArchiveIdMap map;
    };
    // Ten bytes end halfway through the archive id of the first pair. A failed read leaves the
    // caller's map empty, even where whole pairs came before the cut.
    Case const cases[] = {
        {"whole", whole, true, Mappings},
        {"empty", HexBytes("FF FF FF FF"), true, {}},
        {"nothing", {}, false, {}},
        {"cut inside a pair", Bytes(whole.begin(), whole.begin() + 10), false, {}},
        {"without the last end word", Bytes(whole.begin(), whole.end() - 4), false, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ByteStream in(c.bytes);
        SchemaArchiveIdMap map;
        EXPECT_EQ(IdMapperMessage::ReadMap(in, map), c.read);
        EXPECT_EQ(map, c.map);
    }
}

} // namespace
