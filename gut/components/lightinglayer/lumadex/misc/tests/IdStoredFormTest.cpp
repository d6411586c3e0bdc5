/*
 * Checks how ids are written to archives and read back. An untagged stream carries the run-time
 * value. A tagged stream bound to the server's database carries an archive id instead, translated
 * by the mapper of the id's array; with a client's database or none the number passes through
 * unchanged. The fixture supplies a server, its mappers and a client, and Bind must attach the
 * database before the first save or load. Saved and Loaded then move one value through the
 * registration of its static type, while the text tests use real files.
 */
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/comm/MappingServer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Lumadex;
using Bytes = std::vector<std::uint8_t>;
using testsupport::ByteStream;

// The object id that stands for no object. Types with narrower fields store it cut to their width,
// for example as 0xFFFF in a ShowItemId.
constexpr unsigned int idStoredFormNone = Comm::invalid_object_id;

// A server's database with an object store that maps cues (3), groups (6),
// types (12) and fixtures (13), and a client's beside it.
class IdStoredFormTest : public ::testing::Test {
protected:
    Comm::IdMapper& Mapper(unsigned array) { return m_mapping.Mapper(array); }

    // A file-like stream for the database, or for none.
    static void Bind(ByteStream& s, Comm::Database* database)
    {
        if (!database)
            return;
        // The stream writes and reads through two bases, and each is given the database
        // separately. With only one of them set, saving and loading would translate differently.
        static_cast<qor::ostream&>(s).SetContext(0, database);
        static_cast<qor::istream&>(s).SetContext(0, database);
    }

    // Must stay declared before m_server, which is a reference to a member of this object and is
    // bound when the fixture is constructed.
    testsupport::MappingServer m_mapping{{3u, 6u, 12u, 13u}};
    qor::counted_ref<testsupport::MemoryDatabase> const& m_server = m_mapping.server;
    qor::counted_ref<testsupport::MemoryDatabase> m_client{new testsupport::MemoryDatabase(0, false)};
};

// Appends the value and returns everything the stream holds so far, not only the bytes of this
// value. Several calls on one stream build up a longer sequence.
template <class T>
Bytes Saved(ByteStream& s, T const& value)
{
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&value));
    reg.save(s, &value, reg);
    return s.Bytes();
}

// Loads into a default-constructed value and returns it even when the load fails, so a caller that
// expects trouble has to check igood itself.
template <class T>
T Loaded(ByteStream& s)
{
    T value;
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&value));
    reg.load(s, &value, reg);
    return value;
}

TEST_F(IdStoredFormTest, UntaggedStreamsCarryRunTimeValues)
{
    // The array number and the id share 32 bits in a ShowItemId, 16 bits each, so array 3 with no
    // object is 0x0003FFFF. A TargetId keeps two full numbers: 13 is 0x0D and 42 is 0x2A.
    struct Case {
        char const* what;
        Bytes bytes;
    } const cases[] = {
        {"ShowItemId", {0x00, 0x03, 0xFF, 0xFF}},
        {"CueId", {0x00, 0x00, 0x00, 0x05}},
        {"TargetId", {0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x2A}},
        {"FgtId", {0x04, 0x00, 0x00, 0x07}},
    };
    ByteStream a, b, c, d;
    EXPECT_EQ(Saved(a, ShowItemId(3, idStoredFormNone)), cases[0].bytes);
    EXPECT_EQ(Saved(b, CueId(5)), cases[1].bytes);
    EXPECT_EQ(Saved(c, TargetId(13, 42)), cases[2].bytes);
    EXPECT_EQ(Saved(d, FgtId(GroupId(7))), cases[3].bytes);
    EXPECT_EQ(Loaded<ShowItemId>(a).Value(), 0x0003FFFFu);
    EXPECT_EQ(unsigned(Loaded<CueId>(b)), 5u);
    TargetId const t = Loaded<TargetId>(c);
    EXPECT_EQ(t.arrayId, 13u);
    EXPECT_EQ(t.id, 42u);
    // Group 7 is 0x04000000 plus 7, while fixtures use the plain number below that.
    EXPECT_EQ(Loaded<FgtId>(d).id, 0x04000007u);
}

TEST_F(IdStoredFormTest, TaggedStreamsForTheServerCarryArchiveIds)
{
    // Map takes the archive id first, then the object id. Pairing them before the save fixes the
    // expected bytes: 70001 is 0x11171 and 70002 is 0x11172.
    ASSERT_TRUE(Mapper(3).Map(70001, 2));
    ASSERT_TRUE(Mapper(13).Map(70002, 5));
    ByteStream s({}, 0, true);
    Bind(s, m_server.get());
    Saved(s, ShowItemId(3, idStoredFormNone));
    Saved(s, ShowItemId(3, 2));
    Saved(s, ArrayObjectId<CUE_ID_SPACE>(2));
    Saved(s, TargetId(3, 2));
    Saved(s, FgtId(FixId(5)));
    Saved(s, FgtId(GroupId()));
    // A mapped ShowItemId grows from four to six bytes, because the archive id needs 32 bits
    // behind the 16-bit array number. An FgtId is split into array and archive id, so its kind is
    // stored as 13 for a fixture or 6 for a group.
    Bytes const want{
        0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF,             // ShowItemId, none
        0x00, 0x03, 0x00, 0x01, 0x11, 0x71,             // ShowItemId 3/2 as 70001
        0x00, 0x01, 0x11, 0x71,                         // ArrayObjectId<CUE_ID_SPACE>
        0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x11, 0x71, // TargetId
        0x00, 0x00, 0x00, 0x0D, 0x00, 0x01, 0x11, 0x72, // FgtId fixture 5
        0x00, 0x00, 0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, // FgtId, no group
    };
    EXPECT_EQ(s.Bytes(), want);
    EXPECT_TRUE(s.ogood());

    // Values must be read in the order they were written, since nothing in the stream names their
    // types.
    EXPECT_EQ(Loaded<ShowItemId>(s).Value(), 0x0003FFFFu);
    EXPECT_EQ(Loaded<ShowItemId>(s).Value(), 0x00030002u);
    EXPECT_EQ(unsigned(Loaded<ArrayObjectId<CUE_ID_SPACE>>(s)), 2u);
    EXPECT_EQ(Loaded<TargetId>(s).id, 2u);
    EXPECT_EQ(Loaded<FgtId>(s).id, 5u);
    // A group with no object comes back as 0x04000000 plus 0xFFF, its 12-bit field filled with
    // ones.
    EXPECT_EQ(Loaded<FgtId>(s).id, 0x04000FFFu);
    EXPECT_TRUE(s.igood());
}

// A save or a load asks the server for an array's mapper once, however many
// of the array's ids it stores.
TEST_F(IdStoredFormTest, AStreamLooksUpEachArraysMapperOnce)
{
    qor::vector<CueId> cues;
    for (unsigned i = 0; i < 1000; ++i)
        cues.push_back(CueId(10 + i));
    ArrayObjectId<FIXTURE_ID_SPACE> const fixture(5);
    xtti::type_reg const& cueList = xtti::TypeReg(734);
    xtti::type_reg const& fixtureId = xtti::TypeReg(146);
    testsupport::TempDir dir;
    // The counter belongs to the fixture's mappers and keeps rising, so the test looks at
    // differences.
    int const before = m_mapping.mappers->lookUps;
    xtti_test::WriteArchive(dir, "ids", [&](xtti::xtti_file_ostream& out) {
        out.SetContext(0, m_server.get());
        cueList.save(out, &cues, cueList);
        fixtureId.save(out, &fixture, fixtureId);
        cueList.save(out, &cues, cueList);
        EXPECT_TRUE(out.ogood());
    });
    // Two look-ups, one for the cues' array and one for the fixtures'. The second pass over the
    // same cues adds none, although 2000 cue ids were written.
    EXPECT_EQ(m_mapping.mappers->lookUps - before, 2);

    qor::vector<CueId> back;
    ArrayObjectId<FIXTURE_ID_SPACE> fixtureBack;
    xtti_test::ReadArchive(dir / "ids", [&](xtti::xtti_file_istream& in) {
        in.SetContext(0, m_server.get());
        cueList.load(in, &back, cueList);
        fixtureId.load(in, &fixtureBack, fixtureId);
        EXPECT_TRUE(in.igood());
    });
    // The reading stream starts without knowledge of its own, so it asks once for each of the two
    // arrays again: 2 + 2 = 4.
    EXPECT_EQ(m_mapping.mappers->lookUps - before, 4);
    EXPECT_TRUE(back == cues);
    EXPECT_EQ(unsigned(fixtureBack), 5u);
    // Cue 10 was the first id written and had no mapping, so the save created one. Fresh archive
    // ids here begin at 65536, which is 2 to the power of 16.
    EXPECT_EQ(Mapper(3).GetArchiveId(10), 65536u);
}

TEST_F(IdStoredFormTest, NoneReadsBackAsOneValuePerForm)
{
    // The first number of each entry selects the kind: 12 a type, 6 a group, 13 a fixture. The
    // archive id FFFFFFFF must become the none value of that kind and not be mapped to a new
    // object.
    Bytes const stored{
        0x00, 0x00, 0x00, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF, // type
        0x00, 0x00, 0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, // group
        0x00, 0x00, 0x00, 0x0D, 0xFF, 0xFF, 0xFF, 0xFF, // fixture
    };
    ByteStream s(stored, 0, true);
    Bind(s, m_server.get());
    EXPECT_EQ(Loaded<FgtId>(s).id, FgtId(TypeId()).id);
    EXPECT_EQ(Loaded<FgtId>(s).id, FgtId(GroupId()).id);
    EXPECT_EQ(Loaded<FgtId>(s).id, FgtId(FixId()).id);
    EXPECT_TRUE(s.igood());
    // Written again, the no-type value of either field form is none.
    ByteStream out({}, 0, true);
    Bind(out, m_server.get());
    Saved(out, FgtId(TypeId()));
    // The raw value 0x040013FF has to produce the same eight bytes as FgtId(TypeId()): array 12
    // and FFFFFFFF.
    Saved(out, FgtId::FromValue(0x040013FF));
    EXPECT_EQ(out.Bytes(), (Bytes{0, 0, 0, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(IdStoredFormTest, UnknownArchiveIdsGetFreshObjectIds)
{
    // The four bytes are 0x186A0, which is 100000, an archive id the mapper has not seen.
    ByteStream s({0x00, 0x01, 0x86, 0xA0}, 0, true);
    Bind(s, m_server.get());
    unsigned const got = Loaded<ArrayObjectId<CUE_ID_SPACE>>(s);
    EXPECT_NE(got, idStoredFormNone);
    // Loading also recorded the pair, so saving this object again would write 100000 once more.
    EXPECT_EQ(Mapper(3).GetArchiveId(got), 100000u);
}

TEST_F(IdStoredFormTest, ObjectIdsWiderThanTheirFieldReadAsNone)
{
    // Each object id is just too large for its field: 0x12345 needs more than 16 bits and 0x1000
    // more than 12. Cutting them off would name another object, such as 0x2345. Fixture 0x4000000
    // would even turn into group 0, because groups begin at 0x04000000.
    ASSERT_TRUE(Mapper(3).Map(70010, 0x12345));
    ASSERT_TRUE(Mapper(6).Map(70011, 0x1000));
    ASSERT_TRUE(Mapper(13).Map(70012, 0x4000000));
    ByteStream s(
        {
            0x00, 0x03, 0x00, 0x01, 0x11, 0x7A,             // ShowItemId
            0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x11, 0x7B, // group
            0x00, 0x00, 0x00, 0x0D, 0x00, 0x01, 0x11, 0x7C, // fixture
        },
        0, true);
    Bind(s, m_server.get());
    EXPECT_EQ(Loaded<ShowItemId>(s).Value(), 0x0003FFFFu);
    EXPECT_EQ(Loaded<FgtId>(s).id, FgtId(GroupId()).id);
    EXPECT_EQ(Loaded<FgtId>(s).id, FgtId(FixId()).id);
    // An id that doesn't fit is not an error of the stream, so the values behind it can still be
    // read.
    EXPECT_TRUE(s.igood());
}

TEST_F(IdStoredFormTest, FgtIdLoadsRefuseOtherArrays)
{
    // Array 3 has a mapper on this server, but an FgtId can only hold a type, group or fixture, so
    // the load must fail on the array number.
    ByteStream s({0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01}, 0, true);
    Bind(s, m_server.get());
    Loaded<FgtId>(s);
    EXPECT_FALSE(s.igood());
}

TEST_F(IdStoredFormTest, AnIdTheServerCannotMapFailsTheWrite)
{
    // Array 9 has no mapper in the server's store.
    ByteStream s({}, 0, true);
    Bind(s, m_server.get());
    Saved(s, ArrayObjectId<SHOWUSER_ID_SPACE>(4));
    // The failure is reported through the stream, so a save that hits such an id cannot pass for a
    // complete one.
    EXPECT_FALSE(s.ogood());
    // An id of no object needs no mapping.
    ByteStream fine({}, 0, true);
    Bind(fine, m_server.get());
    // None is written as FFFFFFFF before any mapper is needed, which lets an empty reference be
    // saved even for an array the server does not map.
    Saved(fine, ArrayObjectId<SHOWUSER_ID_SPACE>());
    EXPECT_TRUE(fine.ogood());
    EXPECT_EQ(fine.Bytes(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(IdStoredFormTest, OtherDatabasesLeaveIdsUntranslated)
{
    // Both the client's database and a null pointer are tried. Bind sets no context for null.
    for (Comm::Database* database : {static_cast<Comm::Database*>(m_client.get()), (Comm::Database*)nullptr}) {
        ByteStream s({}, 0, true);
        Bind(s, database);
        // 0x12345 must appear in the bytes as it is; a translated id would show an archive id in
        // its place.
        Saved(s, ArrayObjectId<CUE_ID_SPACE>(0x12345));
        EXPECT_EQ(s.Bytes(), (Bytes{0x00, 0x01, 0x23, 0x45}));
        EXPECT_EQ(unsigned(Loaded<ArrayObjectId<CUE_ID_SPACE>>(s)), 0x12345u);
        EXPECT_TRUE(s.ogood());
    }
}

TEST_F(IdStoredFormTest, TextArchivesHoldArchiveIdsAsTheBinaryFormDoes)
{
    ASSERT_TRUE(Mapper(3).Map(70001, 2));
    ASSERT_TRUE(Mapper(13).Map(70002, 5));
    testsupport::TempDir dir;
    std::wstring const path = [&] {
        std::string const p = dir / "ids.xml";
        return std::wstring(p.begin(), p.end());
    }();
    ShowItemId const item(3, 2);
    ArrayObjectId<CUE_ID_SPACE> const cue(2);
    TargetId const target(13, 5);
    {
        xtti::xtti_file_ostream out;
        out.open(path.c_str(), true);
        // Set before the first save_text, because without the server's database the ids would be
        // written untranslated.
        out.SetContext(0, m_server.get());
        // The values are passed as untyped pointers, each paired with the code of its type. A
        // wrong code would make the registration read the memory as another type.
        for (auto [value, code] : {std::pair<void const*, unsigned>{&item, 100}, {&cue, 114}, {&target, 1345}}) {
            xtti::type_reg const& reg = xtti::TypeReg(code);
            reg.save_text(out, value, reg);
        }
        ASSERT_TRUE(out.ogood());
        // Closed before the file is read back below, and the result is checked so that a failed
        // final write is noticed.
        ASSERT_TRUE(out.close());
    }
    // The file is UTF-16: its ASCII characters without their zero bytes.
    std::string text = testsupport::TempDir::ReadFile(dir / "ids.xml");
    std::erase(text, '\0');
    EXPECT_NE(text.find(">70001<"), std::string::npos) << text;
    EXPECT_NE(text.find(">70002<"), std::string::npos) << text;
    // The target is fixture object 5, stored as 70002. Finding >5< would mean that the object id
    // itself had reached the file.
    EXPECT_EQ(text.find(">5<"), std::string::npos) << text;

    // Read for the server again: the same objects.
    xtti::xtti_file_istream in;
    ASSERT_TRUE(in.open(path.c_str()));
    in.SetContext(0, m_server.get());
    ShowItemId itemBack;
    ArrayObjectId<CUE_ID_SPACE> cueBack;
    TargetId targetBack;
    for (auto [value, code] : {std::pair<void*, unsigned>{&itemBack, 100}, {&cueBack, 114}, {&targetBack, 1345}}) {
        xtti::type_reg const& reg = xtti::TypeReg(code);
        reg.load_text(in, value, reg);
    }
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(itemBack, item);
    EXPECT_EQ(unsigned(cueBack), 2u);
    EXPECT_EQ(targetBack, target);
}

// Another server reading the file maps the archive ids to object ids of its
// own, the same object for every id of one archive id.
TEST_F(IdStoredFormTest, AnotherServerReadsATextArchivesIdsIntoItsOwnObjects)
{
    ASSERT_TRUE(Mapper(3).Map(70001, 2));
    // The small archive id 5 stands for object 9 on the first server, so the second server cannot
    // get the number 5 by copying an object id.
    ASSERT_TRUE(Mapper(3).Map(5, 9));
    testsupport::TempDir dir;
    ShowItemId const item(3, 2);
    CueId const cue(2), small(9);
    TargetId const target(3, 2);
    xtti_test::WriteArchive(
        dir, "ids.xml",
        [&](xtti::xtti_file_ostream& out) {
            out.SetContext(0, m_server.get());
            for (auto [value, code] :
                 {std::pair<void const*, unsigned>{&item, 100}, {&cue, 115}, {&small, 115}, {&target, 1345}}) {
                xtti::type_reg const& reg = xtti::TypeReg(code);
                reg.save_text(out, value, reg);
            }
        },
        true);

    // The second server already uses object 2, under archive id 70050. The file's 70001 therefore
    // cannot settle on number 2 there and needs another object.
    testsupport::MappingServer other{{3u, 6u, 12u, 13u}};
    ASSERT_TRUE(other.Mapper(3).Map(70050, 2));
    ShowItemId itemBack;
    CueId cueBack, smallBack;
    TargetId targetBack;
    xtti_test::ReadArchive(dir / "ids.xml", [&](xtti::xtti_file_istream& in) {
        in.SetContext(0, other.server.get());
        for (auto [value, code] :
             {std::pair<void*, unsigned>{&itemBack, 100}, {&cueBack, 115}, {&smallBack, 115}, {&targetBack, 1345}}) {
            xtti::type_reg const& reg = xtti::TypeReg(code);
            reg.load_text(in, value, reg);
        }
        EXPECT_TRUE(in.igood());
    });
    Comm::IdMapper const& mapper = other.Mapper(3);
    // Asked only after the read, which is what created the mapping for 70001.
    unsigned int const fresh = mapper.GetObjectId(70001);
    EXPECT_NE(fresh, idStoredFormNone);
    EXPECT_NE(fresh, 2u);
    // The item, the cue and the target were all stored as 70001 in array 3, so they must agree on
    // one new object although three different types loaded it.
    EXPECT_EQ(itemBack, ShowItemId(3, fresh));
    EXPECT_EQ(unsigned(cueBack), fresh);
    // A small archive id keeps its number where that object id is free.
    EXPECT_EQ(unsigned(smallBack), 5u);
    EXPECT_EQ(targetBack, TargetId(3, fresh));
}

} // namespace
