/*
 * Checks how a lighting cue behaves in memory, in stored archives and in table cells. The archive
 * tests share one path: Stored writes a cue through its registration and cuts off the archive
 * header, the resulting bytes are inspected or trimmed, and ReadCue puts a header of the given
 * version back in front and loads them. The version passed to both halves must agree, since the
 * layout of the members depends on it. Type and data codes appear as plain numbers, so a changed
 * code or member order fails here instead of passing unnoticed.
 */
#include "lightinglayer/lumadex/programming/lumadex_cue.h"

#include "system/qorlib/exception.h"
#include "system/xtti/archive.h"
#include "system/xtti/data_tree.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_buffer.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/variant.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/MediaServers.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::ByteStream;
using Heads = std::vector<std::pair<unsigned int, unsigned int>>;

// Looks the registration up by type code, so saving and loading run through its function pointers
// and include whatever these do beyond the plain member form.
xtti::type_reg const& CueReg()
{
    return xtti::TypeReg(Cue::TypeCode);
}

// The bytes of a cue after the header of a binary archive of that version,
// written through the registration (`plain`: the member form as it stands).
std::vector<std::uint8_t> Stored(Cue const& cue, int version, bool plain = false)
{
    testsupport::TempDir dir;
    // An archive with an empty body gives the header's length for this version. The second archive
    // must use the same version and format flag, or the cut below would fall in the wrong place.
    std::string const header = xtti_test::WriteArchive(
        dir, "header", [](xtti::xtti_file_ostream&) {}, false, version);
    std::string const file = xtti_test::WriteArchive(
        dir, "cue",
        [&](xtti::xtti_file_ostream& out) {
            // The plain form bypasses the registered save, which derives isMarked from the mark.
            // It can therefore store combinations that the registered save would not write, such
            // as a marked cue with no mark.
            if (plain)
                xtti::save_class(out, &cue, CueReg());
            else
                CueReg().save(out, &cue, CueReg());
        },
        false, version);
    return xtti_test::ToBytes(file.substr(header.size()));
}

// A cue read from those bytes in an archive of that version; the stream's
// state in `good`.
Cue ReadCue(std::vector<std::uint8_t> const& bytes, int version, bool* good = nullptr)
{
    testsupport::TempDir dir;
    std::string const header = xtti_test::WriteArchive(
        dir, "header", [](xtti::xtti_file_ostream&) {}, false, version);
    // The body carries no header of its own, so a fresh one of the requested version is put in
    // front to make a complete archive again.
    std::string const path = dir.WriteFile("cue", header + std::string(bytes.begin(), bytes.end()));
    Cue cue;
    bool read = false;
    xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        try {
            // A refused read can show itself as an exception or as a bad stream state. Both leave
            // `read` false, and the cue is returned with whatever had been loaded by then.
            CueReg().load(in, &cue, CueReg());
            read = in.igood();
        } catch (qor::stream_failure const&) {
        }
    });
    if (good)
        *good = read;
    return cue;
}

// The bytes less the tagged member of those codes.
std::vector<std::uint8_t> Without(std::vector<std::uint8_t> bytes, unsigned int type, unsigned int data)
{
    // Each record is the bytes D7 31, a two-byte type code, a two-byte data code and a four-byte
    // length, high byte first, then the payload. The length counts its own four bytes, so a
    // four-byte payload has length 8 and the next record starts 6 + 8 = 14 bytes on. Ten bytes
    // must remain before a head can be read. Members nested inside a payload are stepped over, not
    // searched.
    for (std::size_t at = 0; at + 10 <= bytes.size() && bytes[at] == 0xD7 && bytes[at + 1] == 0x31;) {
        std::size_t const length =
            std::size_t(bytes[at + 6]) << 24 | bytes[at + 7] << 16 | bytes[at + 8] << 8 | bytes[at + 9];
        if ((bytes[at + 2] << 8 | bytes[at + 3]) == int(type) && (bytes[at + 4] << 8 | bytes[at + 5]) == int(data)) {
            bytes.erase(bytes.begin() + at, bytes.begin() + at + 6 + length);
            return bytes;
        }
        at += 6 + length;
    }
    // The failure is non-fatal, so the calling test carries on with the unchanged bytes but is
    // still reported as failed.
    ADD_FAILURE() << "no member " << type << "/" << data;
    return bytes;
}

// Allocated with new because triggerMacros takes pointers; callers hand the result straight to
// push_back and keep no pointer of their own.
TriggerMacro* MacroOf(TriggerMacroType type, std::uint32_t time)
{
    auto* macro = new TriggerMacro;
    macro->type = type;
    macro->time = time;
    return macro;
}

// Reduces the macros to type and time pairs in list order, so two cues can be compared by value
// although their macro objects are distinct.
std::vector<std::pair<std::uint32_t, std::uint32_t>> MacrosOf(Cue const& cue)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> macros;
    for (TriggerMacro const& macro : cue.triggerMacros)
        macros.emplace_back(macro.type, macro.time);
    return macros;
}

// Pins the defaults that later tests build on: 0xFFFFFFFF stands for no destination and no
// cuelist, and an unset mark time reads as -1 milliseconds. A link cue gets the name "Link" from
// its constructor, while a CueType_NOTHING cue may be built without a destination and stays
// unnamed.
TEST(CueTest, ANewCueAndALinkCue)
{
    Cue const cue;
    EXPECT_EQ(cue.type, CueType_LOOK);
    EXPECT_EQ(static_cast<unsigned int>(cue.destination), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<unsigned int>(cue.cuelistId), 0xFFFFFFFFu);
    EXPECT_EQ(cue.trigger, Trigger());
    EXPECT_EQ(cue.linkDuration, LinkLoopDuration());
    EXPECT_EQ(cue.linkDuration.type, LinkLoopDurationType_Forever);
    EXPECT_EQ(cue.linkDuration.data.Value(), 0u);
    EXPECT_EQ(cue.mark.type, MarkType_None);
    EXPECT_EQ(cue.mark.markTime.Millisecs(), -1);
    EXPECT_FALSE(cue.isMarked);
    EXPECT_TRUE(cue.triggerMacros.empty());
    EXPECT_EQ(cue.kind.data, 0u);
    EXPECT_TRUE(cue.name.empty());
    EXPECT_TRUE(cue.comment.empty());
    EXPECT_EQ(cue.GetArrayId(), 3u);
    EXPECT_EQ(cue.GetDefaultZoneId(), 9u);
    EXPECT_EQ(cue.GetTypeCode_private(), 424u);

    Cue const link(CueType_LINK, 12);
    EXPECT_EQ(link.name, L"Link");
    EXPECT_EQ(static_cast<unsigned int>(link.destination), 12u);
    EXPECT_TRUE(Cue(CueType_NOTHING, 0xFFFFFFFF).name.empty());
}

// The death test runs its statement in a child process, so neither the trap nor the capture set up
// inside the block affects the other tests. The expected text is a regular expression, hence the
// escaped parentheses.
TEST(CueTest, ALinkCueWithoutDestinationIsAProgrammingError)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            Cue const link(CueType_LINK, 0xFFFFFFFF);
        },
        "Trap: '\\(unsigned int\\)type==CueType_LINK && \\(unsigned "
        "int\\)destination==Comm::invalid_object_id' is TRUE");
}

// Keeping the type, or changing to Forever, leaves the data alone: a count of 5 stays 5. A real
// change to LoopCount resets it to 1, and one to WaitTime or Timecode resets it to 0xFFFFFFFF, so
// 7 under Forever does not turn into seven loops. The special exit flag survives in every case.
TEST(CueTest, SettingTheLoopType)
{
    struct Case {
        LinkLoopDurationType from;
        std::uint32_t data;
        LinkLoopDurationType to;
        std::uint32_t after;
    } const cases[] = {
        {LinkLoopDurationType_LoopCount, 5, LinkLoopDurationType_LoopCount, 5},
        {LinkLoopDurationType_LoopCount, 5, LinkLoopDurationType_Forever, 5},
        {LinkLoopDurationType_LoopCount, 5, LinkLoopDurationType_WaitTime, 0xFFFFFFFF},
        {LinkLoopDurationType_Forever, 7, LinkLoopDurationType_LoopCount, 1},
        {LinkLoopDurationType_Forever, 7, LinkLoopDurationType_Timecode, 0xFFFFFFFF},
        {LinkLoopDurationType_WaitTime, 300, LinkLoopDurationType_WaitTime, 300},
    };
    for (Case const& c : cases) {
        LinkLoopDuration duration;
        duration.type = c.from;
        duration.data = LinkLoopDurationUnion(c.data);
        duration.hasSpecialExit = true;
        duration.SetType(c.to);
        EXPECT_EQ(duration.type, c.to);
        EXPECT_EQ(duration.data.Value(), c.after) << c.from << " to " << c.to;
        EXPECT_TRUE(duration.hasSpecialExit);
    }
}

TEST(CueTest, OnlyACuelistFilesACue)
{
    testsupport::ScopedLogRecorder log;
    Cue cue;
    cue.SetDirectoryId(DirectoryId(CUELIST_ID_SPACE, 4));
    EXPECT_EQ(static_cast<unsigned int>(cue.cuelistId), 4u);
    EXPECT_EQ(cue.GetDirectoryId().GetArrayId(), 2u);
    EXPECT_EQ(cue.GetDirectoryId().GetObjectId(), 4u);
    // An id from another space is refused with one logged error, and the cue stays in cuelist 4.
    cue.SetDirectoryId(DirectoryId(42, 1));
    EXPECT_EQ(static_cast<unsigned int>(cue.cuelistId), 4u);
    EXPECT_EQ(testsupport::ErrorTexts(*log).size(), 1u);
    // The 16-bit value 0xFFFF is widened to the 32-bit 0xFFFFFFFF, so the cue ends up in no
    // cuelist rather than in cuelist 65535.
    cue.SetDirectoryId(DirectoryId(CUELIST_ID_SPACE, 0xFFFF));
    EXPECT_EQ(static_cast<unsigned int>(cue.cuelistId), 0xFFFFFFFFu);
}

// The registered save ignores the flag held in memory. With a Time or Fade mark a false flag is
// stored as true, and with MarkType_None a true flag is stored as false.
TEST(CueTest, TheBinaryFormWritesIsMarkedFromTheMark)
{
    struct Case {
        MarkType mark;
        bool isMarked;
        bool written;
    } const cases[] = {
        {MarkType_Time, false, true},
        {MarkType_Fade, false, true},
        {MarkType_None, true, false},
        {MarkType_None, false, false},
    };
    for (Case const& c : cases) {
        Cue cue;
        cue.mark.type = c.mark;
        cue.mark.markTime = MarkTime(1500);
        cue.isMarked = c.isMarked;
        Cue const back = ReadCue(Stored(cue, 18), 18);
        EXPECT_EQ(back.isMarked, c.written) << c.mark;
        EXPECT_EQ(back.mark.type, c.mark);
        // The cue written stays as it was.
        EXPECT_EQ(cue.isMarked, c.isMarked);
    }
}

// Loading repairs a set flag that has no mark behind it, by making the mark a Fade one with time
// -1; the stored 250 is dropped. This holds whether the mark member says None or is absent. A mark
// with a type of its own keeps both type and time.
TEST(CueTest, ABinaryMarkedCueWithoutAMarkGetsAFadeMark)
{
    Cue cue;
    cue.isMarked = true;
    cue.mark.markTime = MarkTime(250);
    // The plain form is needed here, as the registered save would write isMarked as false for a
    // cue without a mark.
    std::vector<std::uint8_t> const asItStands = Stored(cue, 18, true);
    for (auto const& bytes : {asItStands, Without(asItStands, 1237, 2651)}) {
        Cue const back = ReadCue(bytes, 18);
        EXPECT_TRUE(back.isMarked);
        EXPECT_EQ(back.mark.type, MarkType_Fade);
        EXPECT_EQ(back.mark.markTime.Millisecs(), -1);
    }
    cue.mark.type = MarkType_Time;
    Cue const timed = ReadCue(Stored(cue, 18, true), 18);
    EXPECT_EQ(timed.mark.type, MarkType_Time);
    EXPECT_EQ(timed.mark.markTime.Millisecs(), 250);
}

// Unlike the binary form, the text form neither derives the flag nor repairs the mark, so a true
// flag beside MarkType_None comes back as it was. The name contains markup characters to show that
// they are escaped on writing and restored on reading.
TEST(CueTest, TheTextFormKeepsMarkAndFlagAsTheyStand)
{
    testsupport::TempDir dir;
    Cue cue;
    cue.isMarked = true;
    cue.SetName(L"Intro <a & b>");
    cue.triggerMacros.push_back(MacroOf(TriggerMacroType(5), 100));
    std::unique_ptr<Cue> const back = testsupport::ArchiveRoundTrip(dir, cue, true);
    EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "round_trip.xml"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, L"Intro <a & b>");
    EXPECT_EQ(MacrosOf(*back), MacrosOf(cue));
    EXPECT_TRUE(back->isMarked);
    EXPECT_EQ(back->mark.type, MarkType_None);
}

// Version 5 stores the macros as member 900/1687 and version 6 as 921/1756, never both at once.
// The types 3, 0, 7 are out of order on purpose of the check, so sorting by type on either path
// would show.
TEST(CueTest, OldArchivesHoldTheTriggerMacrosAsAVector)
{
    Cue cue;
    cue.triggerMacros.push_back(MacroOf(TriggerMacroType(3), 100));
    cue.triggerMacros.push_back(MacroOf(TriggerMacroType(0), 200));
    cue.triggerMacros.push_back(MacroOf(TriggerMacroType(7), 300));
    auto const macros = MacrosOf(cue);

    Heads const five = testsupport::MemberHeads(Stored(cue, 5));
    EXPECT_EQ(std::count(five.begin(), five.end(), std::make_pair(900u, 1687u)), 1);
    EXPECT_EQ(std::count(five.begin(), five.end(), std::make_pair(921u, 1756u)), 0);
    EXPECT_EQ(MacrosOf(ReadCue(Stored(cue, 5), 5)), macros);

    Heads const six = testsupport::MemberHeads(Stored(cue, 6));
    EXPECT_EQ(std::count(six.begin(), six.end(), std::make_pair(900u, 1687u)), 0);
    EXPECT_EQ(std::count(six.begin(), six.end(), std::make_pair(921u, 1756u)), 1);
    EXPECT_EQ(MacrosOf(ReadCue(Stored(cue, 6), 6)), macros);
}

// The first eight members are common to both versions. Version 6 puts the macros before the mark,
// whereas version 5 puts them at the very end. The cue has no macros, so the member is written
// even when empty.
TEST(CueTest, TheMembersInStoredOrder)
{
    Heads const base = {{189, 1862}, {423, 450}, {406, 451}, {346, 452},
                        {118, 453},  {18, 2413}, {115, 455}, {418, 456}};
    Heads six = base;
    six.insert(six.end(), {{921, 1756}, {1237, 2651}, {186, 459}});
    Heads five = base;
    five.insert(five.end(), {{1237, 2651}, {186, 459}, {900, 1687}});
    Cue const cue;
    EXPECT_EQ(testsupport::MemberHeads(Stored(cue, 6)), six);
    EXPECT_EQ(testsupport::MemberHeads(Stored(cue, 5)), five);
}

TEST(CueTest, AStoredLinkCueWithoutDestinationFailsItsRead)
{
    testsupport::ScopedLogRecorder log;
    Cue link(CueType_LINK, 3);
    // The destination is cleared after construction because the constructor traps on a link
    // without one. Saving accepts this state; it is the load that refuses it.
    link.destination = 0xFFFFFFFF;
    bool good = true;
    ReadCue(Stored(link, 18), 18, &good);
    EXPECT_FALSE(good);
    EXPECT_EQ(log->Count(Os::Log::Error, "A link cue without a destination was refused"), 1u);
    link.destination = 3;
    Cue const back = ReadCue(Stored(link, 18), 18, &good);
    EXPECT_TRUE(good);
    EXPECT_EQ(back.type, CueType_LINK);
}

TEST(CueTest, TheCheckedNameColumnFlagsLinks)
{
    DataTree tree;
    tree.AddType(42, DataElement::no_index).dataCode = 1251;
    RowBuffer row(tree);
    DataTreeIterator it(tree);
    // The iterator has to be advanced once before it stands on the single column, and the column
    // must be in the tree before the row is built from it.
    ASSERT_TRUE(it.next());
    Cue look;
    look.name = L"Opening";
    look.get_CheckedCueName(it, row);
    ASSERT_NE(row.cells[0].get<qor::gstring>(), nullptr);
    EXPECT_EQ(*row.cells[0].get<qor::gstring>(), L"Opening");
    EXPECT_EQ(row.cells[0].status().word(), 0u);

    Cue link(CueType_LINK, 2);
    link.get_CheckedCueName(it, row);
    EXPECT_EQ(*row.cells[0].get<qor::gstring>(), L"Link");
    // A link sets the status word to 0x100000, while an ordinary cue leaves it 0; the cell text is
    // the plain name in both cases.
    EXPECT_EQ(row.cells[0].status().word(), 0x100000u);

    row.cells[0] = qor::gstring(L"Back to top");
    look.set_CheckedCueName(it, row);
    EXPECT_EQ(look.name, L"Back to top");
    // A cell holding a number instead of a string clears the name rather than keeping "Back to
    // top" or converting the 7.
    row.cells[0] = 7u;
    look.set_CheckedCueName(it, row);
    EXPECT_TRUE(look.name.empty());
}

// Type codes such as 423 and 1237 also appear in the stored member heads, so renumbering a type
// would change the archive format as well as this table.
TEST(CueTest, TheRegistrations)
{
    struct Reg {
        xtti::type_code code;
        char const* name;
    };
    for (Reg const& r : std::vector<Reg>{{416, "LinkLoopDurationType"},
                                         {417, "LinkLoopDurationUnion"},
                                         {418, "LinkLoopDuration"},
                                         {419, "CueFadeOrDestination"},
                                         {420, "CueDelayOrDuration"},
                                         {421, "CuePathOrBlank"},
                                         {422, "CueTriggerOrStatus"},
                                         {1137, "CueMarkOrStatus"},
                                         {423, "CueType"},
                                         {424, "Cue"},
                                         {425, "Cues"},
                                         {1234, "MarkTime"},
                                         {1235, "MarkType"},
                                         {1237, "Mark"}})
        EXPECT_STREQ(xtti::TypeReg(r.code).name, r.name) << r.code;
    EXPECT_EQ(std::wstring(xtti::TypeReg(423).values->get_english(2)), L"Link");
    EXPECT_EQ(std::wstring(xtti::TypeReg(416).values->get_english(2)), L"Wait Time");

    // New view records.
    CueTriggerOrStatus const status;
    EXPECT_EQ(status.progress, 0xFFFFFFFFu);
    CueMarkOrStatus const mark;
    EXPECT_FALSE(mark.m_isMark);
    EXPECT_EQ(mark.m_type, 0xFFFFFFFFu);
    EXPECT_EQ(mark.m_mark.type, MarkType_None);

    // The union is its four bytes.
    xtti::type_reg const& reg = xtti::TypeReg(417);
    // Saved directly to a byte stream, the value has no member head or length, and its high byte
    // comes first: 0x01020304 gives 1, 2, 3, 4 whatever the byte order of the machine.
    LinkLoopDurationUnion const value(0x01020304);
    ByteStream out;
    reg.save(out, &value, reg);
    EXPECT_EQ(out.Bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

} // namespace
