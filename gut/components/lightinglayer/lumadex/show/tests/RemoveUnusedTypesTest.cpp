/*
 * Checks three clean-ups of a show: removing unused types with their fixtures and parameters,
 * dropping elements of missing sources from looks, and removing compound types with a missing
 * part. The fixture only stores objects; each test adds its own and then calls Open, as the count
 * functions and the session work on the opened show. The clean-ups write into the current session,
 * so the stored arrays stay as they were until Commit. Each count function is compared with the
 * steps that its clean-up reports as progress.
 */
#include "lightinglayer/lumadex/show/lumadex_remove_unused_types.h"

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/library/lumadex_compound_type.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MaintenanceShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::MaintenanceShow;

// Bit 26 marks a target that is no single fixture, and bit 12 tells a type from a group: type 6
// gives 0x4001006. The id is not masked, so it must stay below 4096.
constexpr std::uint32_t TypeTarget(unsigned int type)
{
    return (1u << 26) | (1u << 12) | type;
}
// The same without bit 12, so group 3 gives 0x4000003. An id of 4096 or more could set bit 12 and
// read as a type.
constexpr std::uint32_t GroupTarget(unsigned int group)
{
    return (1u << 26) | group;
}
// All 27 low bits are set, bits 26 and 12 among them, so those two bits alone do not tell it from
// a type target.
constexpr std::uint32_t NoTarget = 0x7FFFFFF;
constexpr unsigned int Dimmer = 1, Red = 9;

// Type 5 patched as fixture 1, which also shares parameter 502; type 6 a
// user type nobody patches; type 7 neither; fixture 2 a single-numbered
// part of a compound fixture whose type 9 is gone; fixture 3 of type 5 in
// the attic. Parameter 999 belongs to nobody.
class RemoveUnusedTypesTest : public ::testing::Test {
protected:
    // Leaves the show closed, so that a test can store cues, palettes or compound types before it
    // opens it.
    RemoveUnusedTypesTest()
    {
        AddType(5, L"Dimmer", 0, {501});
        AddType(6, L"Mine", ManufacturerInfo::UserId, {601});
        AddType(7, L"Spot", 0, {701});
        // Meta types carry the id of their type. Type 6 has none, and type 7 has one that must go
        // along with it.
        m_show.Store(40, 5, new MetaType);
        m_show.Store(40, 7, new MetaType);
        // No type owns either of these. Parameter 502 is saved only by fixture 1 sharing it.
        for (unsigned int id : {502u, 999u})
            m_show.Store(15, id, new Parameter);
        AddFixture(1, 5, UserNum(1), {501, 502});
        // Type 9 is never stored, which is what dooms this fixture.
        AddFixture(2, 9, UserNum(12), {})->m_compoundFixId = 1;
        // Its type 5 exists and is in use, so this fixture goes for being in the attic and for no
        // other reason.
        m_show.Store(13, 3, MaintenanceShow::InAttic(new Fixture(5, UserNum(3))));
        m_show.Store(11, Dimmer, new Function(L"Dimmer", Kind::Intensity, 0, 1));
        m_show.Store(11, Red, new Function(L"Red", Kind::Colour, 0, 1));
    }

    // Type and body are stored under the same id in arrays 12 and 36. The owned parameters are
    // made here too, so an id may be given to one type only.
    void AddType(unsigned int id, wchar_t const* name, unsigned short manufacturer,
                 std::initializer_list<unsigned int> owned)
    {
        auto* type = m_show.Store(12, id, new Type);
        type->name = name;
        type->manuUid = manufacturer;
        auto* body = m_show.Store(36, id, new TypeBody);
        for (unsigned int param : owned) {
            body->ownedParamIds.push_back(param);
            m_show.Store(15, param, new Parameter);
        }
    }

    // Returns the stored fixture so that the caller can set further fields before the show is
    // opened.
    Fixture* AddFixture(unsigned int id, unsigned int type, UserNum number, std::initializer_list<unsigned int> shared)
    {
        auto* fixture = m_show.Store(13, id, new Fixture(type, number));
        for (unsigned int param : shared) {
            SharedParamId entry;
            entry.paramId = param;
            fixture->sharedParamIds.push_back(entry);
        }
        return fixture;
    }

    MaintenanceShow m_show;
    testsupport::ScopedLogRecorder m_log;
};

TEST_F(RemoveUnusedTypesTest, RemovesUnpatchedTypesAndFixturesWithoutTypesButKeepsUserTypes)
{
    m_show.Open();
    std::uint64_t const count = RemoveUnusedTypesCount();
    // The sum fits three fixtures, three types, three type bodies, two meta types and five
    // parameters (501, 502, 601, 701 and 999), 16 in all.
    EXPECT_EQ(count, 3u + 3 + 3 + 2 + 5);
    auto const session = m_show.Session();
    testsupport::RecordingProgress progress;
    EXPECT_EQ(RemoveUnusedTypes(progress), Task::Progress::Success);
    // Type 6 is not named, since user types stay even when unpatched. The two parameters are 701,
    // which goes with type 7, and 999; neither has a name to show.
    EXPECT_EQ(progress.TextCalls(),
              (std::vector<std::string>{
                  "text 0 Starting removal of unused programming sources", "text 0 Removing unused fixture number 12.",
                  "text 0 Removing unused fixture number 3", "text 0 Removing unused type \"Spot\"",
                  "text 0 Removing unused parameter \"(Unknown)\"", "text 0 Removing unused parameter \"(Unknown)\"",
                  "text 0 Removal of unused programming sources complete"}));
    EXPECT_EQ(static_cast<std::uint64_t>(progress.Moved()), count);
    // The log writes the part's number with a blank second component.
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Type object ID 9 for fixture number 12.  not found in show"), 1u);
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Removing unused type \"Spot\""), 1u);
    // Still three, as the removals are only in the session so far.
    EXPECT_EQ(m_show.Ids(13).size(), 3u);

    ASSERT_TRUE(session->Commit(throw_off, Task::NullProgress));
    EXPECT_EQ(m_show.Ids(13), (std::set<unsigned int>{1}));
    EXPECT_EQ(m_show.Ids(12), (std::set<unsigned int>{5, 6}));
    EXPECT_EQ(m_show.Ids(36), (std::set<unsigned int>{5, 6}));
    EXPECT_EQ(m_show.Ids(40), (std::set<unsigned int>{5}));
    // 501 is kept by type 5 and fixture 1, 502 by the fixture alone, and 601 by the user type that
    // owns it.
    EXPECT_EQ(m_show.Ids(15), (std::set<unsigned int>{501, 502, 601}));
}

// Follows one cue body from seven elements down to three and checks that the cue's kind and the
// cuelist's counters fit what is left. A palette body with nothing to drop serves as the
// counterpart.
TEST_F(RemoveUnusedTypesTest, CleaningTheLooksDropsElementsOfUnusedSourcesAndMovesTheCuelistsCounters)
{
    using testsupport::EffectElement;
    using testsupport::ValueElement;
    auto* cuelist = m_show.Store(2, 1, new testsupport::TestCuelist);
    cuelist->kindUsageI = 1;
    cuelist->kindUsageC = 1;
    cuelist->kindUsageE = 0; // a counter already at 0 stays there
    auto* cue = m_show.Store(3, 4, new Cue);
    cue->cuelistId = CuelistId(1);
    cue->kind = Kind(Kind::Intensity | Kind::Colour);
    auto* body = m_show.Store(23, 4, new CueBody);
    // Four of these go: both of fixture 2, the one for type 6, which exists but is patched
    // nowhere, and the one without a target. Fixture 1, group 3 and type 1022 stay, the last
    // although no type of that id is stored.
    testsupport::BuildPack(body->look.progPack,
                           {ValueElement(1, Dimmer, 0, 10), ValueElement(2, Red, 0, 20), EffectElement(2, Dimmer, 1),
                            ValueElement(TypeTarget(6), Dimmer, 0, 30), ValueElement(TypeTarget(1022), Dimmer, 0, 40),
                            ValueElement(GroupTarget(3), Red, 0, 50), ValueElement(NoTarget, Dimmer, 0, 60)});
    // A palette body of used sources alone is neither rebuilt nor refreshed.
    m_show.Store(4, 8, new Palette);
    auto* palette = m_show.Store(24, 8, new PaletteBody);
    testsupport::BuildPack(palette->look.progPack, {ValueElement(1, Dimmer, 0, 70)});
    m_show.Open();

    // One cue body and one palette body; bodies are counted whether or not they need a change.
    EXPECT_EQ(CleanLookAndGroupTypeIdsCount(), 2u);
    auto const session = m_show.Session();
    testsupport::RecordingProgress progress;
    EXPECT_EQ(CleanLookAndGroupTypeIds(progress), Task::Progress::Success);
    // The palette body gets its numbered text too, so the number tells how many bodies were looked
    // at, not how many were changed.
    EXPECT_EQ(progress.TextCalls(),
              (std::vector<std::string>{"text 0 Starting removal of missing sources from programming",
                                        "text 0 Removing unused programming sources from cuebodies array",
                                        "text 0 Reprogramming looks in cuebodies array: 1",
                                        "text 0 Removing unused programming sources from scenebodies array",
                                        "text 0 Removing unused programming sources from palettebodies array",
                                        "text 0 Reprogramming looks in palettebodies array: 1",
                                        "text 0 Removal of missing sources from programming complete"}));
    EXPECT_EQ(progress.Moved(), 2);
    // The numbered text goes to the progress only and is not logged.
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Reprogramming looks in cuebodies array: 1"), 0u);
    EXPECT_EQ(m_show.Committed<CueBody>(23, 4)->look.progPack.size(), 7u);
    // The session holds nothing for array 24, so the palette body was read without being taken
    // over for a change.
    EXPECT_FALSE(session->GetObjectMap(24));

    ASSERT_TRUE(session->Commit(throw_off, Task::NullProgress));
    std::vector<std::uint32_t> targets;
    for (Lkel const& lkel : m_show.Committed<CueBody>(23, 4)->look.progPack)
        targets.push_back(lkel.Header().GetFgtId());
    // Sorted because the order within the pack is not what is tested. The expected list is in
    // ascending order: 1, 0x4000003, 0x40013FE.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::uint32_t>{1, GroupTarget(3), TypeTarget(1022)}));
    auto const refreshed = m_show.Committed<Cue>(3, 4);
    // Intensity is still there through fixture 1 and type 1022, colour through the group.
    EXPECT_EQ(refreshed->kind.data, static_cast<unsigned int>(Kind::Intensity | Kind::Colour));
    auto const counted = m_show.Committed<Cuelist>(2, 1);
    // The colour of fixture 2 went, the group's colour stays: I and C as
    // they were; the effect layer went, and its counter stays at 0.
    EXPECT_EQ(counted->kindUsageI, 1u);
    EXPECT_EQ(counted->kindUsageC, 1u);
    EXPECT_EQ(counted->kindUsageE, 0u);
}

TEST_F(RemoveUnusedTypesTest, ACueThatLosesAKindIsCountedOutOfItsCuelist)
{
    using testsupport::ValueElement;
    auto* cuelist = m_show.Store(2, 1, new testsupport::TestCuelist);
    // One more than the single cue accounts for, so a counter wrongly lowered or computed anew
    // from the cues would show.
    cuelist->kindUsageI = 2;
    cuelist->kindUsageC = 1;
    auto* cue = m_show.Store(3, 4, new Cue);
    cue->cuelistId = CuelistId(1);
    cue->kind = Kind(Kind::Intensity | Kind::Colour);
    auto* body = m_show.Store(23, 4, new CueBody);
    // The only colour is on fixture 2, whose type is gone. Dropping that element leaves the cue
    // with intensity alone.
    testsupport::BuildPack(body->look.progPack, {ValueElement(1, Dimmer, 0, 10), ValueElement(2, Red, 0, 20)});
    m_show.Open();
    auto const session = m_show.Session();
    CleanLookAndGroupTypeIds(Task::NullProgress);
    ASSERT_TRUE(session->Commit(throw_off, Task::NullProgress));
    EXPECT_EQ(m_show.Committed<Cue>(3, 4)->kind.data, static_cast<unsigned int>(Kind::Intensity));
    EXPECT_EQ(m_show.Committed<Cuelist>(2, 1)->kindUsageI, 2u);
    // Only the lost kind is counted down, from 1 to 0; intensity keeps its 2.
    EXPECT_EQ(m_show.Committed<Cuelist>(2, 1)->kindUsageC, 0u);
}

TEST_F(RemoveUnusedTypesTest, ACompoundTypeGoesAtItsFirstPartWithoutABody)
{
    // Stores a compound type with its parts in the order given, which matters for the second one
    // below.
    auto compound = [&](unsigned int id, std::initializer_list<unsigned int> parts) {
        auto* type = m_show.Store(50, id, new CompoundType);
        for (unsigned int part : parts) {
            PartRef ref;
            ref.m_typeId = part;
            type->m_partTypes.push_back(ref);
        }
    };
    // Both parts have bodies, so this one stays, even though type 6 is patched nowhere.
    compound(1, {5, 6});
    // Types 8 and 4 both lack a body. The log names 4, the last in the list, and not 8, so the
    // check does not go by the order in which the parts were added, and it stops at the first
    // missing part it meets.
    compound(2, {8, 5, 4});
    m_show.Open();
    EXPECT_EQ(CompoundTypeCount(), 2u);
    auto const session = m_show.Session();
    testsupport::RecordingProgress progress;
    RemoveUnusedCompounds(progress);
    EXPECT_EQ(progress.TextCalls(), (std::vector<std::string>{"text 0 Starting removal of unused compound types"}));
    // One step for each compound type, kept or removed.
    EXPECT_EQ(progress.Moved(), 2);
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Removing bad compound ID 2 which has a part missing typeid 4"), 1u);
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Removing bad compound ID 2 which has a part missing typeid 8"), 0u);
    ASSERT_TRUE(session->Commit(throw_off, Task::NullProgress));
    EXPECT_EQ(m_show.Ids(50), (std::set<unsigned int>{1}));
}

} // namespace
