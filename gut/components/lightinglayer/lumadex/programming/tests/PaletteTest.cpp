/*
 * Checks palettes and their directories as single objects, and how they are stored and named in
 * text. The first tests cover defaults, flags, copying and the link to a directory, then the
 * lookup of the user kinds that a palette directory files. The form tests write objects to
 * archives in a temporary directory and read them back, including an older form made by patching
 * stored bytes. The last tests turn palette ids into names and back through the palettes of a
 * current show, which they reach through the static Palette::parray.
 */
#include "lightinglayer/lumadex/programming/lumadex_palette.h"

#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"
#include "system/xtti/data_tree.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_buffer.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace Lumadex;
using Ref = Comm::ObjectRef<Comm::Object>;

TEST(PaletteTest, ANewPaletteIsFiledNowhereWithNothingSet)
{
    Palette const palette;
    EXPECT_EQ(palette.kind.data, 0u);
    EXPECT_FALSE(palette.isEmbeddable || palette.isAuto || palette.hasEmbedded || palette.isGreedy);
    EXPECT_FALSE(palette.pUsageRecords);
    EXPECT_EQ(palette.directoryNumber, 0xFFFFFFFFu);
    // The unset directory has two spellings: all 32 bits set in the stored number, and 0xFFFF as
    // the object number within array 1 in the id.
    EXPECT_EQ(palette.GetDirectoryId(), DirectoryId(1, 0xFFFF));
    EXPECT_EQ(palette.GetArrayId(), 4u);
    EXPECT_EQ(palette.GetTypeCode_private(), 473u);
    EXPECT_EQ(Palette::GetUserName(), 193u);
    EXPECT_TRUE(palette.GetIsDirect());
    EXPECT_FALSE(palette.GetIsUsed());

    // The 6 in the braces is the zone, as the check of zoneset shows; the 4 after them is the
    // directory number.
    Palette const filed(DirectoryItemInit{L"Blue", 3, 0, 6}, 4);
    EXPECT_EQ(filed.directoryNumber, 4u);
    EXPECT_EQ(filed.name, L"Blue");
    EXPECT_TRUE(filed.zoneset.test(6));
}

// The Position bit decides alone: with Intensity and Effects beside it the zone is still 5, and a
// palette without any kind falls to 6.
TEST(PaletteTest, PositionPalettesLiveInZoneFiveAndTheRestInSix)
{
    struct {
        unsigned int kind;
        unsigned int zone;
    } const cases[] = {
        {0, 6},    {Kind::Position, 5}, {Kind::Intensity | Kind::Position | Kind::Effects, 5}, {Kind::Colour, 6},
        {0x7F, 5},
    };
    for (auto const& c : cases) {
        Palette palette;
        palette.kind = Kind(c.kind);
        EXPECT_EQ(palette.GetDefaultZoneId(), c.zone) << c.kind;
    }
}

TEST(PaletteTest, DirectAndUsedFollowTheFlagAndTheRecords)
{
    Palette palette;
    // The stored flag has the opposite sense: not direct means isEmbeddable is true.
    palette.SetIsDirect(false);
    EXPECT_TRUE(palette.isEmbeddable);
    EXPECT_FALSE(palette.GetIsDirect());
    palette.pUsageRecords.reset(new UsageRecords);
    // An empty records object does not count as use; it takes at least one entry.
    EXPECT_FALSE(palette.GetIsUsed());
    palette.pUsageRecords->AddUsage(CUE_ID_SPACE, 3);
    EXPECT_TRUE(palette.GetIsUsed());

    // The "Direct" column is the inverse of the stored flag.
    DataTree tree;
    // The tree has this one column, and the row is built from the tree, so cells[0] below is the
    // cell that the getter fills and the setter reads.
    tree.AddType(18, DataElement::no_index).dataCode = 1282;
    RowBuffer row(tree);
    DataTreeIterator it(tree);
    palette.get_IsDirect(it, row);
    // get<bool>() gives a null pointer when the cell holds no bool, so this has to stop the test
    // before the next line dereferences it.
    ASSERT_NE(row.cells[0].get<bool>(), nullptr);
    EXPECT_FALSE(*row.cells[0].get<bool>());
    row.cells[0] = true;
    palette.set_IsDirect(it, row);
    EXPECT_FALSE(palette.isEmbeddable);
}

// Copying duplicates the records, so two palettes do not share them. Assigning from a palette
// without records is the exception to a plain copy: everything else is taken over, but the
// target's records stay.
TEST(PaletteTest, CopiesOwnTheirRecordsAndAnAssignmentWithoutRecordsKeepsTheTargets)
{
    Palette source(DirectoryItemInit{L"Red", 2, 0, 6}, 4);
    source.kind = Kind(Kind::Colour);
    source.isAuto = true;
    source.hasEmbedded = true;
    source.isGreedy = true;
    source.pUsageRecords.reset(new UsageRecords);
    source.pUsageRecords->AddUsage(SCENE_ID_SPACE, 8);

    Palette const copy(source);
    ASSERT_TRUE(copy.pUsageRecords);
    // Different addresses with equal contents: a copy of the records, not a shared pointer to
    // them.
    EXPECT_NE(copy.pUsageRecords.get(), source.pUsageRecords.get());
    EXPECT_TRUE(*copy.pUsageRecords == *source.pUsageRecords);
    EXPECT_EQ(copy.kind.data, unsigned(Kind::Colour));
    EXPECT_TRUE(copy.isAuto && copy.hasEmbedded && copy.isGreedy);
    EXPECT_EQ(copy.directoryNumber, 4u);
    EXPECT_EQ(copy.name, L"Red");
    EXPECT_FALSE(Palette(Palette()).pUsageRecords);

    Palette target;
    target = source;
    ASSERT_TRUE(target.pUsageRecords);
    EXPECT_NE(target.pUsageRecords.get(), source.pUsageRecords.get());
    // Kept to show by its address that the assignment below leaves the very same records object in
    // place.
    UsageRecords const* held = target.pUsageRecords.get();
    target = Palette();
    EXPECT_EQ(target.pUsageRecords.get(), held);
    EXPECT_EQ(target.directoryNumber, 0xFFFFFFFFu);
    EXPECT_FALSE(target.isGreedy);
}

TEST(PaletteTest, OnlyADirectoryOfTheDirectoriesIsTaken)
{
    testsupport::ScopedLogRecorder log;
    Palette palette;
    palette.SetDirectoryId(DirectoryId(1, 6));
    EXPECT_EQ(palette.directoryNumber, 6u);
    // The id's 0xFFFF is widened to the stored 0xFFFFFFFF and not kept as directory 65535.
    palette.SetDirectoryId(DirectoryId(1, 0xFFFF));
    EXPECT_EQ(palette.directoryNumber, 0xFFFFFFFFu);
    // Gives the palette a directory that the refused id below must leave as it is.
    palette.SetDirectoryId(DirectoryId(1, 3));
    log->Clear();
    // Another array's object is refused and changes nothing.
    palette.SetDirectoryId(DirectoryId(4, 2));
    EXPECT_EQ(palette.directoryNumber, 3u);
    EXPECT_EQ(log->Count(Os::Log::Error, "Palette directory id of array 4 refused: not a directory"), 1u);
}

TEST(PaletteDirectoryTest, EachKindDirectoryFilesItsOwnUserKind)
{
    IntensityDirectory const intensity;
    PositionDirectory const position;
    ColourDirectory const colour;
    BeamDirectory const beam;
    EffectDirectory const effect;
    struct {
        PublicDirectory const* directory;
        xtti::type_code code;
        unsigned int id;
        unsigned int name;
        unsigned int userName;
        // The expected user kind, which is the directory's id less 2: ids 2 to 6 file kinds 0 to
        // 4.
        unsigned int kind;
    } const cases[] = {
        {&intensity, 474, 2, 718, IntensityDirectory::GetUserName(), 0},
        {&position, 475, 3, 187, PositionDirectory::GetUserName(), 1},
        {&colour, 476, 4, 188, ColourDirectory::GetUserName(), 2},
        {&beam, 477, 5, 189, BeamDirectory::GetUserName(), 3},
        {&effect, 478, 6, 190, EffectDirectory::GetUserName(), 4},
    };
    unsigned int const userNames[] = {954, 194, 195, 196, 197};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto const& c = cases[i];
        EXPECT_EQ(c.directory->GetTypeCode_private(), c.code);
        EXPECT_EQ(c.directory->directory.GetTextName(), LanguageString(c.name)) << c.code;
        EXPECT_EQ(c.userName, userNames[i]);
        EXPECT_EQ(GetPaletteDirectoryKindMask(*c.directory, c.id), (UserKindIdSet{UserKindId(c.kind)})) << c.code;
    }
}

// The lookup goes by the id first and by the object's class second, and the two overloads differ
// on an unknown id: the const one returns a shared empty set, the other throws.
TEST(PaletteDirectoryTest, KindMaskLookupRefusesAnUnknownIdAndAnotherClass)
{
    testsupport::ScopedLogRecorder log;
    IntensityDirectory intensity;
    // The casts in this test pick the overload by constness.
    UserKindIdSet const& none = GetPaletteDirectoryKindMask(static_cast<PublicDirectory const&>(intensity), 7);
    EXPECT_TRUE(none.empty());
    // The same address for two different unknown ids shows that one set is shared between them.
    EXPECT_EQ(&none, &GetPaletteDirectoryKindMask(static_cast<PublicDirectory const&>(intensity), 1));
    EXPECT_THROW(GetPaletteDirectoryKindMask(static_cast<PublicDirectory&>(intensity), 7), qor::invalid);
    // Two for id 7, one from each overload; the lookup of id 1 is not part of this count.
    EXPECT_EQ(log->Count(Os::Log::Error, "Unknown palette directory ID 7"), 2u);
    // Id 3 is known and means the position directory, but the object is an intensity directory, so
    // the cast to the class behind the id throws.
    EXPECT_THROW(GetPaletteDirectoryKindMask(static_cast<PublicDirectory const&>(intensity), 3), std::bad_cast);
    EXPECT_THROW(GetPaletteDirectoryKindMask(static_cast<PublicDirectory&>(intensity), 3), std::bad_cast);

    // The overload for changeable directories returns the directory's own set, so the insert shows
    // up in m_kindMask.
    GetPaletteDirectoryKindMask(static_cast<PublicDirectory&>(intensity), 2).insert(UserKindId(9));
    EXPECT_EQ(intensity.m_kindMask, (UserKindIdSet{UserKindId(0), UserKindId(9)}));
}

// Sets the flags, the kind, the directory and the records away from their defaults, so that a
// member lost in storing shows up as a difference.
Palette StoredPalette()
{
    Palette palette(DirectoryItemInit{L"Warm", 4, 5, 6}, 4);
    palette.kind = Kind(Kind::Colour | Kind::Intensity);
    palette.isEmbeddable = true;
    palette.isAuto = true;
    palette.hasEmbedded = true;
    palette.isGreedy = true;
    palette.pUsageRecords.reset(new UsageRecords);
    palette.pUsageRecords->AddUsage(CUE_ID_SPACE, 17);
    return palette;
}

TEST(PaletteFormTest, APaletteAndItsBodyComeBackWhole)
{
    testsupport::TempDir const dir;
    Palette const palette = StoredPalette();
    for (bool text : {false, true}) {
        std::unique_ptr<Palette> const back = testsupport::ArchiveRoundTrip(dir, palette, text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->name, L"Warm");
        EXPECT_EQ(back->kind.data, palette.kind.data) << text;
        EXPECT_TRUE(back->isEmbeddable && back->isAuto && back->hasEmbedded && back->isGreedy) << text;
        EXPECT_EQ(back->directoryNumber, 4u) << text;
        ASSERT_TRUE(back->pUsageRecords) << text;
        EXPECT_TRUE(*back->pUsageRecords == *palette.pUsageRecords) << text;

        // A look's elements have no text form yet.
        PaletteBody body;
        // The text round runs with an empty look, which is why the size expected at the end is 0
        // for text and 1 for binary.
        if (!text)
            body.look = testsupport::LookOf({testsupport::PlotElement(3, 2, 9)});
        std::unique_ptr<PaletteBody> const bodyBack = testsupport::ArchiveRoundTrip(dir, body, text);
        ASSERT_TRUE(bodyBack) << text;
        EXPECT_EQ(bodyBack->GetTypeCode_private(), 479u);
        EXPECT_TRUE(bodyBack->zoneset.test(9));
        EXPECT_EQ(bodyBack->look.progPack.size(), text ? 0u : 1u);
    }
}

// The member of `isEmbeddable` as the retired form: its type code 18
// turned into 520 in the stored bytes.
std::vector<std::uint8_t> AsSequencePalette(std::vector<std::uint8_t> bytes)
{
    std::vector<std::uint8_t> const member{0xD7, 0x31, 0x00, 18, 519 >> 8, 519 & 0xFF};
    auto const at = std::search(bytes.begin(), bytes.end(), member.begin(), member.end());
    // 520 is 0x0208, so the two bytes of the type code become 2 and 8, high byte first. If the
    // member is not found, the bytes come back unchanged, which the caller checks for.
    if (at != bytes.end())
        at[3] = static_cast<std::uint8_t>(520 & 0xFF), at[2] = static_cast<std::uint8_t>(520 >> 8);
    return bytes;
}

TEST(PaletteFormTest, TheRetiredFormIsReadAndNeverWritten)
{
    testsupport::TempDir const dir;
    testsupport::ScopedLogRecorder log;
    xtti::type_reg const& reg = xtti::TypeReg(473);
    Palette const palette = StoredPalette();
    std::vector<std::uint8_t> bytes;
    Palette ignored;
    // Run for the bytes it hands back; the palette it reads into is not looked at.
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &palette, &ignored, reg, &bytes));
    std::vector<std::uint8_t> const retired = AsSequencePalette(bytes);
    // Guards against a pattern that no longer matches: without it the test would go on to read the
    // present form and prove nothing about the retired one.
    ASSERT_NE(retired, bytes);

    // The retired member starts the palette afresh with its flag; members
    // stored after it are read as usual.
    std::string const header = xtti_test::WriteArchive(dir, "header", [](xtti::xtti_file_ostream&) {});
    // An archive with nothing written supplies the header, and the patched bytes are put behind it
    // to make a file that can be read.
    std::string file = header;
    file.append(retired.begin(), retired.end());
    {
        std::ofstream out(dir / "retired", std::ios::binary);
        out << file;
    }
    Palette back;
    // A kind set beforehand, so that the 0 expected below shows the palette was really reset.
    back.kind = Kind(Kind::Beam);
    bool good = false;
    xtti_test::ReadArchive(dir / "retired", [&](xtti::xtti_file_istream& in) {
        reg.load(in, &back, reg);
        good = in.igood();
    });
    EXPECT_TRUE(good);
    EXPECT_TRUE(back.isEmbeddable);
    // The stored palette had Colour and Intensity, but reading the retired member throws away what
    // was read before it along with the old Beam; isAuto, stored later, is kept.
    EXPECT_EQ(back.kind.data, 0u);
    EXPECT_TRUE(back.isAuto);
    EXPECT_EQ(back.name, L"Warm");

    // An archive that would take the retired form gets an Error instead of
    // it, and the rest of the palette.
    log->Clear();
    std::string const old = xtti_test::WriteArchive(
        dir, "old", [&](xtti::xtti_file_ostream& out) { reg.save(out, &palette, reg); }, false, 2);
    EXPECT_EQ(log->Count(Os::Log::Error, "Saving out palettes to sequence palettes unsupported"), 1u);
    Palette oldBack;
    xtti_test::ReadArchive(dir / "old", [&](xtti::xtti_file_istream& in) {
        reg.load(in, &oldBack, reg);
        good = in.igood();
    });
    // Leaving the member out must not break the archive: it still reads to the end and the name is
    // there.
    EXPECT_TRUE(good);
    EXPECT_EQ(oldBack.name, L"Warm");
}

TEST(PaletteFormTest, TheTextFormsAreWellFormedXml)
{
    testsupport::TempDir const dir;
    Palette const palette = StoredPalette();
    PalettePlotRefIndex index;
    index.Pair(10, 1);
    index.Pair(11, 1);
    ColourDirectory const colour;
    PaletteBody body;
    // The look gets a flag but no elements, since those have no text form.
    body.look.hasGreedy = true;
    xtti_test::WriteArchive(
        dir, "show",
        [&](xtti::xtti_file_ostream& out) {
            // The objects go in as untyped pointers, so the type code beside each is all that
            // tells save_text what it points to; a wrong pair would still build.
            for (auto [object, code] :
                 {std::pair<void const*, xtti::type_code>{&palette, 473}, {&index, 1548}, {&colour, 476}, {&body, 479}})
                xtti::TypeReg(code).save_text(out, object, xtti::TypeReg(code));
        },
        true);
    EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "show"));
}

// Palettes of the current show named in text, beside the index object.
class PaletteIdTextTest : public ::testing::Test {
protected:
    // Ids 7 and 8 share a name on purpose, to settle which of them a name finds. The array is set
    // after Open because writing and reading an id take no show as an argument.
    PaletteIdTextTest()
    {
        for (auto [id, name] : {std::pair{9u, L"Spot Left"}, std::pair{7u, L"Backs"}, std::pair{8u, L"Backs"}}) {
            auto* palette = new Palette;
            palette->SetName(name);
            m_show.Store(4, id, palette);
        }
        m_show.Store(4, 6, new PalettePlotRefIndex);
        m_show.Open();
        Palette::parray = m_show.Array(4);
    }
    // Emptied before m_show goes away, since the static would otherwise still refer to an array of
    // this test's show.
    ~PaletteIdTextTest() override { Palette::parray = Comm::ArrayRef(); }

    static std::wstring Written(unsigned int id)
    {
        qor::text_base<wchar_t> text;
        text << PaletteId(id);
        return text.c_str();
    }

    testsupport::CurrentShow m_show{4};
};

TEST_F(PaletteIdTextTest, AnIdIsWrittenAsItsPalettesName)
{
    EXPECT_EQ(Written(9), L"Spot Left");
    EXPECT_EQ(Written(0xFFFFFFFF), L"-");
    // No palette is stored under 5, which gives the text of a missing palette, unlike the dash for
    // an id that is not set.
    EXPECT_EQ(Written(5), std::wstring(LanguageString(1537).c_str()));
    // The index object is no palette.
    EXPECT_EQ(Written(6), std::wstring(LanguageString(1537).c_str()));
}

// Leading blanks are skipped, the case is ignored, and the whole field must match: "spot" does not
// find "Spot Left". Of the two palettes named "Backs" the lower id, 7, is found. The field is
// consumed even without a match, while the tab or newline that ends it stays in the text.
TEST_F(PaletteIdTextTest, ANameIsReadUpToATabInAnyCaseAndConsumed)
{
    struct {
        wchar_t const* text;
        unsigned int id;
        wchar_t const* left;
    } const cases[] = {
        {L"  spot LEFT\tmore words", 9, L"\tmore words"},
        {L"BACKS\n", 7, L"\n"},
        {L"spot\tX", 0xFFFFFFFF, L"\tX"},
        {L"Nobody here", 0xFFFFFFFF, L""},
        {L"", 0xFFFFFFFF, L""},
    };
    for (auto const& c : cases) {
        qor::text_base<wchar_t> text(c.text);
        // Starts at an id that no case expects, so a name that is not found must set 0xFFFFFFFF
        // and not just leave the id alone.
        PaletteId id(3);
        text >> id;
        EXPECT_EQ(unsigned(id), c.id) << std::string(c.text, c.text + std::wcslen(c.text));
        EXPECT_EQ(std::wstring(text.c_str()), c.left);
    }
}

} // namespace
