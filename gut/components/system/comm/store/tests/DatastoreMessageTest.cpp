/*
 * Compares written datastore messages with expected bytes, reads object and version replies back,
 * and checks after which replies a resync pauses. Requests open with 00 01 for a sync or 00 02 for
 * an update, the replies here with the code 00 00; lists of objects run as id and reference until
 * FF FF FF FF. An object's own bytes come from streaming a like fixture, so the tables fix the
 * framing around it and not its inner layout.
 */
#include "system/comm/store/comm_datastore_message.h"

#include "system/comm/object/tests/CommTestObjects.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::DatastoreMessage;
using Ref = Comm::ObjectRef<Comm::Object>;
using testsupport::HexBytes;

// A fixture object's form after its sequence number: the type tag with its
// code, the block, the object's version and its level.
Bytes FixtureForm(int level, std::uint32_t version)
{
    testsupport::ByteStream out;
    // The sequence 3 is arbitrary, since its four bytes are the ones cut off; a case spells out
    // the sequence it expects, such as 00 00 00 41, in front of this form.
    out << Ref(commtest::Stamped(level, 3, version));
    Bytes const all = out.Bytes();
    return Bytes(all.begin() + 4, all.end());
}

Bytes Join(std::string const& hex, Bytes const& tail, std::string const& after = "")
{
    Bytes bytes = HexBytes(hex);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    Bytes const end = HexBytes(after);
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
}

TEST(DatastoreMessageTest, EachMessageHasItsExactBytes)
{
    // The marker under id 7 takes just four bytes, 00 00 00 02, with no type tag or block, so the
    // FF FF FF FF after it ends the list.
    Comm::ObjectMap changes{{5, Ref(commtest::Stamped(9, 0x41, 2))}, {7, commtest::Marker(true)}};
    Bytes const fixture = FixtureForm(9, 2);
    struct Case {
        char const* name;
        std::function<void(qor::ostream&)> write;
        Bytes bytes;
    };
    // A request for a whole copy is the sync command with no version after it, so the two differ
    // in length alone. A file that could not be read still gets its reply: the id, then an empty
    // reference written as four zero bytes.
    Case const cases[] = {
        {"sync request with the version", [](qor::ostream& s) { DatastoreMessage::WriteSyncRequest(s, 0x01020304); },
         HexBytes("00 01 01 02 03 04")},
        {"sync request of a whole copy", [](qor::ostream& s) { DatastoreMessage::WriteWholeSyncRequest(s); },
         HexBytes("00 01")},
        {"update request", [&](qor::ostream& s) { DatastoreMessage::WriteUpdateRequest(s, changes); },
         Join("00 02 00 00 00 05 00 00 00 41", fixture, "00 00 00 07 00 00 00 02 FF FF FF FF")},
        {"version reply", [](qor::ostream& s) { DatastoreMessage::WriteVersionReply(s, 7); },
         HexBytes("00 00 00 00 00 07")},
        {"object reply",
         [](qor::ostream& s) { DatastoreMessage::WriteObjectReply(s, 0x10, Ref(commtest::Stamped(9, 0x41, 2))); },
         Join("00 00 00 00 00 10 00 00 00 41", fixture)},
        {"object reply of a file that could not be read",
         [](qor::ostream& s) { DatastoreMessage::WriteObjectReply(s, 0x10, Ref()); },
         HexBytes("00 00 00 00 00 10 00 00 00 00")},
        {"end reply", [](qor::ostream& s) { DatastoreMessage::WriteEndReply(s); }, HexBytes("00 00 FF FF FF FF")},
        {"whole map reply", [&](qor::ostream& s) { DatastoreMessage::WriteMapReply(s, changes); },
         Join("00 00 00 00 00 05 00 00 00 41", fixture, "00 00 00 07 00 00 00 02 FF FF FF FF")},
        {"empty map reply", [](qor::ostream& s) { DatastoreMessage::WriteMapReply(s, {}); },
         HexBytes("00 00 FF FF FF FF")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ByteStream out;
        c.write(out);
        EXPECT_EQ(out.Bytes(), c.bytes);
    }
}

TEST(DatastoreMessageTest, ObjectRepliesReadBackAndShortOnesFail)
{
    // ReadObject starts at the id, so these bytes leave out the 00 00 that WriteObjectReply puts
    // before it.
    Bytes const object = Join("00 00 00 10 00 00 00 41", FixtureForm(9, 2));
    struct Case {
        char const* name;
        Bytes bytes;
        bool read;
        Comm::ObjectId id;
        bool holds;
    };
    // The end marker is a successful read without an object, so a caller has to compare the id
    // with EndMarker to know that the list is over. After a failed read the id shows how far it
    // got: still 0 when the id was cut, 0x10 when the reference was.
    Case const cases[] = {
        {"an object", object, true, 0x10, true},
        {"an empty reference", HexBytes("00 00 00 10 00 00 00 00"), true, 0x10, false},
        {"the end marker", HexBytes("FF FF FF FF"), true, DatastoreMessage::EndMarker, false},
        {"nothing", {}, false, 0, false},
        {"an id cut short", HexBytes("00 00 00"), false, 0, false},
        {"no reference after the id", HexBytes("00 00 00 10"), false, 0x10, false},
        {"an object cut short", Bytes(object.begin(), object.end() - 2), false, 0x10, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ByteStream in(c.bytes);
        Comm::ObjectId id = 0;
        Ref ref;
        EXPECT_EQ(DatastoreMessage::ReadObject(in, id, ref), c.read);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(bool(ref), c.holds);
        if (c.holds) {
            EXPECT_EQ(dynamic_cast<commtest::Fixture const&>(*ref).level, 9);
        }
    }

    // The start value 5 shows that a failed read leaves the caller's version alone. Three bytes
    // are one too few; with the fourth, 00 00 01 00 reads as 256.
    std::uint32_t version = 5;
    testsupport::ByteStream shortVersion(HexBytes("00 00 01"));
    EXPECT_FALSE(DatastoreMessage::ReadVersion(shortVersion, version));
    EXPECT_EQ(version, 5u);
    testsupport::ByteStream whole(HexBytes("00 00 01 00"));
    EXPECT_TRUE(DatastoreMessage::ReadVersion(whole, version));
    EXPECT_EQ(version, 256u);
}

TEST(DatastoreMessageTest, AResyncPausesAfterTheNinthObjectAndThenEveryTenth)
{
    std::vector<unsigned int> pauses;
    // Replies count from 1, so the pauses fall after 9 and 19, and not after 10 and 20.
    for (unsigned int reply = 1; reply <= 25; ++reply)
        if (DatastoreMessage::PausesAfter(reply))
            pauses.push_back(reply);
    EXPECT_EQ(pauses, (std::vector<unsigned int>{9, 19}));
}

} // namespace
