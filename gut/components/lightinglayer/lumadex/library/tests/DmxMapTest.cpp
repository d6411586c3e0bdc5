/*
 * Runs a DmxMap, a list of box and universe pairs that each hold fixture entries, through
 * patching, lookup, removal, copying and serialization. The test class first fills a show with
 * type bodies and fixtures, because CheckAdd looks up a type's footprint and words its refusals
 * with fixture numbers. Map then builds a map by hand, with starting entries put straight into box
 * 2, universe 0, and Entries reads that same universe back as plain numbers for comparison.
 * Copying and streaming go through the type registry's function pointers. The last test covers the
 * text form of a single channel number and needs no show.
 */
#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/exception.h"
#include "system/xtti/archive.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/PatchBodies.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lumadex::DmxMap;
using Lumadex::DmxMapFixture;
using Lumadex::DmxMapUniverse;
using Lumadex::DmxPatchPointId;
using Lumadex::DMXRecord;
using Lumadex::Fixture;
using Lumadex::TypeBody;

// Type bodies by their footprint, each with a Fixture patch point of that
// many channels; body 90 has an Intensity patch point of no channels.
constexpr unsigned int Wide = 12;
constexpr unsigned int Single = 1;
constexpr unsigned int Ten = 10;
constexpr unsigned int Sixteen = 16;
constexpr unsigned int NoChannels = 90;
// Has no body in the show, so a lookup with it fails; the constructor of the test class must not
// store one under this id.
constexpr unsigned int NoBody = 91;

// Fixtures 10 and 11 are numbered 101 and 102; fixture 12 is part of a
// compound fixture, numbered 5; fixture 99 is not in the show.
constexpr unsigned int First = 10;
constexpr unsigned int Second = 11;
// Collision texts print this one as "5. " with an empty part number, unlike the plain 101 and 102.
constexpr unsigned int DmxMapPart = 12;
constexpr unsigned int Gone = 99;

// An entry already in the universe (box 2, universe 0) before a case.
struct Entry {
    unsigned int fixId;
    // Zero-based: a universe runs from channel 0 to 511.
    unsigned int start;
    unsigned int footprint;
};

using Universes = std::vector<std::pair<unsigned int, unsigned int>>;
// Several tests rely on this layout: three universes, box 2's universe 0 at the front and box 7's
// at the back.
Universes const inOrder = {{2, 0}, {2, 1}, {7, 0}};
// A box added again under a lower id after the others.
Universes const reAdded = {{7, 0}, {2, 0}, {2, 1}};

// Gives each test a fresh show and edit session. The constructor stores the bodies and fixtures
// before it opens the show, and the static helpers build and read maps without touching the show.
class DmxMapTest : public ::testing::Test {
protected:
    DmxMapTest()
    {
        // The footprint doubles as the body's id, so a case that passes Ten as its typeId asks for
        // ten channels.
        for (unsigned int footprint : {Wide, Single, Ten, Sixteen})
            m_show.Store(TypeBody::ArrayId, footprint, testsupport::PatchBody(footprint));
        m_show.Store(TypeBody::ArrayId, NoChannels, testsupport::PatchBody(0, {}, DmxPatchPointId::Intensity));
        m_show.Store(Fixture::ArrayId, First, new Fixture(Ten, Lumadex::UserNum(101)));
        m_show.Store(Fixture::ArrayId, Second, new Fixture(Ten, Lumadex::UserNum(102)));
        auto* part = new Fixture(Ten, Lumadex::UserNum(5));
        // A compound id is what makes this fixture a part; without it the refusal for it would not
        // take the "5. " form.
        part->m_compoundFixId = 40;
        m_show.Store(Fixture::ArrayId, DmxMapPart, part);
        m_show.Open();
    }

    // Builds a map with the universes in the order given. Entries are appended as they come,
    // without the collision and order checks of CheckAdd, so list them by rising start channel and
    // without overlap. If the list has no box 2 with universe 0, the entries are dropped.
    static DmxMap Map(Universes const& universes = inOrder, std::initializer_list<Entry> entries = {})
    {
        DmxMap map;
        for (auto const& [box, universe] : universes)
            map.universes.push_back(new DmxMapUniverse(box, universe));
        for (DmxMapUniverse& universe : map.universes)
            if (universe.obId == 2u && universe.universeId == 0)
                for (Entry const& entry : entries)
                    universe.fixtures.push_back(
                        new DmxMapFixture(entry.fixId, entry.start, entry.footprint, DmxPatchPointId::Fixture));
        return map;
    }

    // Start channel, footprint and fixture of every entry of box 2's
    // universe 0.
    static std::vector<std::vector<unsigned int>> Entries(DmxMap const& map)
    {
        // Plain numbers let a whole universe be compared in one assertion, and a mismatch prints
        // its values. Entries in other universes do not show up here.
        std::vector<std::vector<unsigned int>> all;
        for (DmxMapUniverse const& universe : map.GetUniverses())
            if (universe.obId == 2u && universe.universeId == 0)
                for (DmxMapFixture const& entry : universe.fixtures)
                    all.push_back({entry.startChan, entry.footprint, entry.fixId});
        return all;
    }

    // Must stay declared before m_session, which takes its database from this member while the
    // test object is being constructed.
    testsupport::CurrentShow m_show{{TypeBody::ArrayId, Fixture::ArrayId}};
    Comm::EditSession m_session{m_show.Database()};
};

// One call of CheckAdd with the outcome expected from it. The refusal text decides how the case is
// judged: when it is set, the added and next members are not looked at.
struct CheckCase {
    char const* name;
    Universes universes;
    // Refers to an array that lives as long as the cases table it is written in. A CheckCase
    // copied out of that table would be left with a dangling list.
    std::initializer_list<Entry> before;
    DMXRecord record;
    unsigned int fixId;
    unsigned int typeId;
    // Empty when the check passes.
    std::string refusal;
    // Stays false when the check passes but leaves the entries as they were, as when the fixture
    // already sits at that channel.
    bool added = false;
    // The value that the last argument of CheckAdd should hold after a pass; the loop hands it in
    // as 5.
    unsigned int next = 0;
};

TEST_F(DmxMapTest, CheckAddRefusesWhatCannotBePatched)
{
    std::string const fit = "Could not patch as selected fixtures do not fit on universe.";
    std::string const box = "Could not patch to specified Output Box.";
    std::string const universe = "Could not patch to specified Universe.";
    // The address names the first requested channel, not the first shared one: 16 channels from 9
    // meet an entry at 20, and the text still says 9. The box appears by object id, as the show is
    // filled with type bodies and fixtures alone.
    std::string const collision = "Fixture patch collision at DMX address (Unknown OB number - object ID 2)/0/9";
    // An added entry moves next to its start plus its footprint: 500 + 12 = 512 still fits, 501 +
    // 12 = 513 does not. The start 0xFFFFFFF8 plus 12 wraps to 4 in 32 bits, so a bare comparison
    // of the sum with 512 would let it through. For the same fixture again, next grows from the 5
    // passed in by the footprint of 10, giving 15, and with no channels to patch it stays 5.
    CheckCase const cases[] = {
        {"footprint 12 ends on the last channel", inOrder, {}, DMXRecord(2, 0, 500), First, Wide, "", true, 512},
        {"footprint 12 one channel later", inOrder, {}, DMXRecord(2, 0, 501), First, Wide, fit},
        {"one channel on the last", inOrder, {}, DMXRecord(2, 0, 511), First, Single, "", true, 512},
        {"one channel past the universe", inOrder, {}, DMXRecord(2, 0, 512), First, Single, fit},
        {"a channel that would wrap 32 bits", inOrder, {}, DMXRecord(2, 0, 0xFFFFFFF8), First, Wide, fit},
        {"a box the map lacks", inOrder, {}, DMXRecord(5, 0, 0), First, Wide, box},
        {"a universe the box lacks", inOrder, {}, DMXRecord(2, 3, 0), First, Wide, universe},
        {"a universe the last box lacks", inOrder, {}, DMXRecord(7, 3, 0), First, Wide, universe},
        {"a box listed after a higher one", reAdded, {}, DMXRecord(2, 0, 0), First, Wide, "", true, 12},
        {"right after another fixture", inOrder, {{First, 0, 10}}, DMXRecord(2, 0, 10), Second, Ten, "", true, 20},
        {"before another fixture", inOrder, {{First, 26, 10}}, DMXRecord(2, 0, 10), Second, Sixteen, "", true, 26},
        {"into another fixture's channels",
         inOrder,
         {{First, 0, 10}},
         DMXRecord(2, 0, 9),
         Second,
         Ten,
         collision + " between fixture numbers 101 and 102"},
        {"over the start of another",
         inOrder,
         {{First, 20, 10}},
         DMXRecord(2, 0, 9),
         Second,
         Sixteen,
         collision + " between fixture numbers 101 and 102"},
        {"into a fixture the show lost", inOrder, {{Gone, 0, 10}}, DMXRecord(2, 0, 9), Second, Ten, collision},
        {"a part of a compound fixture",
         inOrder,
         {{DmxMapPart, 0, 10}},
         DMXRecord(2, 0, 9),
         First,
         Ten,
         collision + " between fixture numbers 5.  and 101"},
        {"the same fixture again", inOrder, {{First, 20, 10}}, DMXRecord(2, 0, 20), First, Ten, "", false, 15},
        {"a patch point of no channels",
         inOrder,
         {},
         DMXRecord(2, 0, 0, DmxPatchPointId::Intensity),
         First,
         NoChannels,
         "",
         false,
         5},
        {"a patch point the type lacks",
         inOrder,
         {},
         DMXRecord(2, 0, 0, DmxPatchPointId::Intensity),
         First,
         Ten,
         "",
         false,
         5},
    };
    for (CheckCase const& c : cases) {
        SCOPED_TRACE(c.name);
        DmxMap map = Map(c.universes, c.before);
        // Taken before the call, so that a refusal can be shown to leave the entries untouched.
        auto const before = Entries(map);
        // A nonzero start tells a next that was left alone from one that was reset to 0.
        unsigned int next = 5;
        if (c.refusal.empty()) {
            EXPECT_EQ(map.CheckAdd(m_session, c.record, c.fixId, c.typeId, next), c.added);
            EXPECT_EQ(next, c.next);
            // Compares the count alone; where a new entry lands among the others is tested in
            // EntriesStayInChannelOrder.
            EXPECT_EQ(Entries(map).size(), before.size() + (c.added ? 1 : 0));
            continue;
        }
        try {
            map.CheckAdd(m_session, c.record, c.fixId, c.typeId, next);
            // Reached when CheckAdd returns although a refusal was expected. An exception of a
            // type not caught below would leave the loop, fail the test and skip the remaining
            // cases.
            ADD_FAILURE() << "accepted";
        } catch (qor::runtime const& refused) {
            EXPECT_EQ(std::string(refused.message().begin(), refused.message().end()), c.refusal);
        }
        // A refusal must change neither the caller's next channel nor the map, so a caller can
        // carry on with both.
        EXPECT_EQ(next, 5u);
        EXPECT_EQ(Entries(map), before);
    }
}

TEST_F(DmxMapTest, AMissingTypeBodyIsRefused)
{
    DmxMap map = Map();
    unsigned int next = 0;
    // Channel 0 of an empty universe would otherwise take the fixture, so the missing body is the
    // sole reason for the throw.
    EXPECT_THROW(map.CheckAdd(m_session, DMXRecord(2, 0, 0), First, NoBody, next), qor::exception);
    EXPECT_TRUE(Entries(map).empty());
}

TEST_F(DmxMapTest, EntriesStayInChannelOrder)
{
    DmxMap map = Map();
    unsigned int next = 0;
    // Added out of order on purpose. The three ranges do not overlap, and one fixture at three
    // different starts makes three entries, unlike a repeat at the same start. The database is
    // passed here where other tests pass the session.
    for (unsigned int channel : {100u, 0u, 50u})
        EXPECT_TRUE(map.CheckAdd(m_show.Database(), DMXRecord(2, 0, channel), First, Ten, next));
    EXPECT_EQ(Entries(map),
              (std::vector<std::vector<unsigned int>>{{0, 10, First}, {50, 10, First}, {100, 10, First}}));
    // Three entries of 10 channels: the gaps between them do not count.
    EXPECT_EQ(map.GetUniverses().front().GetUsedChannelCount(), 30u);
    EXPECT_EQ(map.GetUniverses().back().GetUsedChannelCount(), 0u);
}

TEST_F(DmxMapTest, FindVisitsEachFixtureOnceAtItsFirstChannel)
{
    // Channels 0 to 9 and 20 to 23 are taken, which leaves a gap between the fixtures and free
    // channels after them.
    DmxMap const map = Map(inOrder, {{First, 0, 10}, {Second, 20, 4}});
    struct {
        unsigned int channel;
        unsigned int fixId;
        unsigned int next;
    } const cases[] = {
        {0, First, 10}, {5, 0xFFFFFFFF, 10}, {10, 0xFFFFFFFF, 11}, {20, Second, 24}, {30, 0xFFFFFFFF, 31}};
    // A fixture is reported at its first channel alone. Channel 5 lies inside the first entry, so
    // no fixture comes back, yet next still jumps to that entry's end at 10. A free channel moves
    // next on by one, as 10 to 11.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.channel);
        DMXRecord record;
        // Find fills in the address but must leave the caller's comment as it was; the comparison
        // with the expected record below checks both.
        record.comment = L"kept";
        unsigned int next = 0;
        EXPECT_EQ(map.Find(2, 0, c.channel, record, next).id, c.fixId);
        EXPECT_EQ(next, c.next);
        if (c.fixId != 0xFFFFFFFF) {
            DMXRecord expected(2, 0, c.channel);
            expected.comment = L"kept";
            EXPECT_TRUE(record == expected);
        }
    }
    DMXRecord record;
    unsigned int next = 0;
    EXPECT_EQ(map.Find(5, 0, 0, record, next).id, 0xFFFFFFFFu);
    // A box the map lacks is treated like a free channel: no fixture, and next is one further on.
    EXPECT_EQ(next, 1u);
    std::vector<unsigned int> found;
    // The loop has no step of its own, as each call writes the next channel back into the variable
    // it started from. It runs 0, 10, then one by one to 20, then 24 and one by one to 512. A next
    // that did not move forward would make it endless.
    for (unsigned int channel = 0; channel < Lumadex::DmxUniverseSize;) {
        unsigned int const fixture = map.Find(2, 0, channel, record, channel);
        if (fixture != 0xFFFFFFFF)
            found.push_back(fixture);
    }
    EXPECT_EQ(found, (std::vector<unsigned int>{First, Second}));
}

TEST_F(DmxMapTest, TheChannelMapAndRemovalFollowTheEntries)
{
    DmxMap map = Map(inOrder, {{First, 0, 10}, {Second, 508, 4}});
    Lumadex::ChannelMap channels;
    map.FillChannelMap(channels, 2, 0);
    ASSERT_EQ(channels.fixIds.size(), Lumadex::DmxUniverseSize);
    // One past the last occupied channel, not the sum of the footprints, which would be 14: the
    // second entry covers 508 to 511.
    EXPECT_EQ(channels.used, 512u);
    EXPECT_EQ(channels.fixIds[9].id, First);
    EXPECT_EQ(channels.fixIds[10].id, 0xFFFFFFFFu);
    EXPECT_EQ(channels.fixIds[511].id, Second);

    map.Remove(DMXRecord(2, 0, 508));
    // Channel 5 is inside the first entry but not its start, so nothing is removed; the used count
    // of 10 below depends on it. The box 9 in the following call is not in the map and is ignored
    // too.
    map.Remove(DMXRecord(2, 0, 5));
    map.Remove(DMXRecord(9, 0, 0));
    // Filled into the same object again, so values left from the first call would show up at
    // channel 511.
    map.FillChannelMap(channels, 2, 0);
    EXPECT_EQ(channels.used, 10u);
    EXPECT_EQ(channels.fixIds[511].id, 0xFFFFFFFFu);
    EXPECT_EQ(map.GetUniverses().size(), 3u);
    // An unknown box still yields a full-size map with nothing used, so callers can index it by
    // channel.
    map.FillChannelMap(channels, 5, 0);
    EXPECT_EQ(channels.used, 0u);
    EXPECT_EQ(channels.fixIds.size(), Lumadex::DmxUniverseSize);
}

TEST_F(DmxMapTest, ACopyOwnsItsUniversesAndEntries)
{
    DmxMap source = Map(inOrder, {{First, 0, 10}});
    xtti::type_reg const& reg = xtti::TypeReg(DmxMap::TypeCode);
    // The registry's copy constructor returns a new object through an untyped pointer; the caller
    // must delete it.
    std::unique_ptr<DmxMap> const registered(static_cast<DmxMap*>(reg.cpyctor(&source, reg)));
    // Starts with a universe of its own, so the assignment has to replace the old content and not
    // append to it.
    DmxMap assigned = Map({{4, 0}});
    reg.ass(&assigned, &source, reg);
    DmxMap const copied(source);
    // The entries go first and the universes after them, so a copy that shared either level with
    // the source would come out empty below.
    source.universes.front().fixtures.clear();
    source.universes.clear();
    for (DmxMap const* copy : std::initializer_list<DmxMap const*>{registered.get(), &assigned, &copied}) {
        ASSERT_EQ(copy->GetUniverses().size(), 3u);
        EXPECT_EQ(copy->GetUniverses().front().obId, 2u);
        EXPECT_EQ(Entries(*copy), (std::vector<std::vector<unsigned int>>{{0, 10, First}}));
    }
}

// The universes travel only between nodes: an archive, binary or text,
// holds a map without them.
TEST_F(DmxMapTest, OnlyUntaggedStreamsCarryTheUniverses)
{
    DmxMap const map = Map(inOrder, {{First, 3, 10}});
    xtti::type_reg const& reg = xtti::TypeReg(DmxMap::TypeCode);
    testsupport::TempDir const dir;
    for (bool const text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        std::string const name = text ? "map.xml" : "map.z3";
        xtti_test::WriteArchive(
            dir, name, [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &map, reg, text); }, text);
        // A fresh map for each format, so nothing carries over from the binary pass to the text
        // pass.
        DmxMap back;
        xtti_test::ReadArchive(dir / name, [&](xtti::xtti_file_istream& in) {
            xtti_test::LoadAs(in, &back, reg, text);
            EXPECT_TRUE(in.igood());
        });
        EXPECT_TRUE(back.GetUniverses().empty());
    }
    // The same registry entry on a plain byte stream does carry the universes, and loading them
    // back gives an equal map.
    testsupport::ByteStream plain;
    reg.save(plain, &map, reg);
    testsupport::ByteStream in(plain.Bytes());
    DmxMap back;
    reg.load(in, &back, reg);
    EXPECT_TRUE(in.igood());
    ASSERT_EQ(back.GetUniverses().size(), 3u);
    EXPECT_EQ(Entries(back), Entries(map));
    EXPECT_EQ(reg.compare(&back, &map, reg), 0);
}

// Archives before version 4 hold the start channel as a plain number under
// label 213; it is written there and read back from there.
TEST_F(DmxMapTest, OldArchivesHoldTheStartChannelUnderItsOldLabel)
{
    // Channel 300 does not fit in one byte, so a start channel cut short on the way would be
    // noticed.
    DmxMapFixture const entry(First, 300, 8, DmxPatchPointId::Intensity);
    xtti::type_reg const& reg = xtti::TypeReg(DmxMapFixture::TypeCode);
    testsupport::TempDir const dir;
    for (int const version : {3, 18}) {
        SCOPED_TRACE(version);
        // An archive with no content, written for its length: cutting that many bytes off the real
        // file leaves the entry's own bytes to search.
        std::string const header = xtti_test::WriteArchive(
            dir, "header", [](xtti::xtti_file_ostream&) {}, false, version);
        std::string const file = xtti_test::WriteArchive(
            dir, "entry", [&](xtti::xtti_file_ostream& out) { reg.save(out, &entry, reg); }, false, version);
        std::string const body = file.substr(header.size());
        // The member tag: 0xD731, the type code, the data label.
        std::string const oldMember = xtti_test::Bytes().u16(0xD731).u16(22).u16(213).str();
        std::string const newMember = xtti_test::Bytes().u16(0xD731).u16(844).u16(1443).str();
        // Exactly one of the two forms may appear: version 3 has the old member and not the new
        // one, version 18 the reverse.
        EXPECT_EQ(body.find(oldMember) != std::string::npos, version == 3);
        EXPECT_EQ(body.find(newMember) != std::string::npos, version != 3);
        DmxMapFixture back;
        xtti_test::ReadArchive(dir / "entry", [&](xtti::xtti_file_istream& in) {
            reg.load(in, &back, reg);
            EXPECT_TRUE(in.igood());
        });
        // The same values must come back from both versions, whichever label held the channel.
        EXPECT_EQ(back.startChan, 300u);
        EXPECT_EQ(back.footprint, 8u);
        EXPECT_EQ(back.fixId.id, First);
        EXPECT_EQ(back.patchPointId, DmxPatchPointId::Intensity);
    }
}

TEST(DmxChanTest, TextIsTheDecimalNumber)
{
    qor::text_base<wchar_t> text;
    text << Lumadex::DmxChan(511);
    EXPECT_STREQ(text.c_str(), L"511");
    qor::text_base<wchar_t> input(L"  42;rest");
    Lumadex::DmxChan channel;
    // Reading skips the leading blanks, stops at the first character that is not a digit and takes
    // what it read off the front of the text, so ";rest" remains.
    input >> channel;
    EXPECT_EQ(channel, 42u);
    EXPECT_STREQ(input.c_str(), L";rest");
}

} // namespace
