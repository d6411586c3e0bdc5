#include "lightinglayer/lumadex/programming/lumadex_res_body.h"

#include "lightinglayer/lumadex/misc/lumadex_mod_stamp_transponder.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_usage_records.h"
#include "system/os/oslock.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

// Named, so that its helpers stay its own where test files are compiled together.
namespace res_palette_body_test {
namespace {

using namespace Lumadex;
using Basic = LkelBasicData;
using testsupport::MiniShow;
using testsupport::ValueElement;
using Ref = Comm::ObjectRef<Comm::Object>;

constexpr unsigned int NoP = Basic::NoPalette;
constexpr unsigned int C = MiniShow::Cyan, M = MiniShow::Magenta, I = MiniShow::Intensity;

Lkel Embedding(std::uint32_t fgtId, std::uint32_t funcId, unsigned int palette)
{
    return testsupport::WithPalettes(testsupport::SettingElement(Basic::EMBEDDING_REF, fgtId, funcId), NoP, palette,
                                     NoP);
}

PaletteBody* BodyOf(std::initializer_list<Lkel> elements, bool attic = false)
{
    auto* body = new PaletteBody;
    body->look = testsupport::LookOf(elements);
    if (attic)
        body->zoneset.Add(ShowItem::AtticZone);
    return body;
}

Palette* HeadUsedBy(std::initializer_list<unsigned int> users)
{
    auto* head = new Palette;
    head->pUsageRecords.reset(new UsageRecords);
    for (unsigned int user : users)
        head->pUsageRecords->palIdVector.push_back(PaletteId(user));
    return head;
}

bool HasEntry(unsigned int id)
{
    Os::Key const hold(ResolvedBodiesLock());
    return ResPaletteBodyArray::array.count(id) != 0;
}

bool IsCurrent(unsigned int id)
{
    Os::Key const hold(ResolvedBodiesLock());
    auto const entry = ResPaletteBodyArray::array.find(id);
    return entry != ResPaletteBodyArray::array.end() && entry->second.IsResolved();
}

std::size_t EntryCount()
{
    Os::Key const hold(ResolvedBodiesLock());
    return ResPaletteBodyArray::array.size();
}

// The value of the element `find` answers for the key; -1 for none.
int FoundValue(unsigned int palette, LkelSortKey const& key)
{
    Os::Key const hold(ResolvedBodiesLock());
    ResPaletteBody const& entry = ResPaletteBodyArray::array.at(palette);
    auto const found = entry.find(key);
    return found == entry.end() ? -1 : static_cast<int>(found->GetSetting(Lkel::Value::Data));
}

// As the listener on the bodies' array hears a change.
void Changed(std::initializer_list<unsigned int> ids)
{
    Comm::ObjectMap changes;
    for (unsigned int id : ids)
        changes[id];
    ResPaletteBodyArray::SetModified(changes);
}

// Every line of the "Palette" context recorded, Debug included.
struct PaletteDebugLines {
    PaletteDebugLines() : context((PaletteLogContext(), "Lumadex.Palette"), Os::Log::All) {}

    testsupport::ScopedNoFloodControl const noFlood;
    testsupport::ScopedLogRecorder const recorder;
    testsupport::ScopedLogMask const context;
};

// Palette bodies over the mini show's fixtures (5 and 6 washes of type 7,
// 8 a moving head of type 9):
// - 1 refers to itself beside a value;
// - 2 is used by 3, 3 by 4 (their heads' usage records), each embedding
//   the one before;
// - 7 and 8 use each other;
// - 9 is in the attic; 10 has a head and no body;
// - 11 programs cyan and magenta on a fixture, the two types and globally;
// - 12 embeds palette 11.
class ResPaletteBodyTest : public ::testing::Test {
protected:
    ResPaletteBodyTest()
    {
        ResPaletteBodyArray::Cleanup();
        PaletteBody::parray = m_show.Show().Array(PaletteBody::ArrayId);
        Palette::parray = m_show.Show().Array(Palette::ArrayId);
    }
    ~ResPaletteBodyTest() override
    {
        ResPaletteBodyArray::Cleanup();
        PaletteBody::parray = Comm::ArrayRef();
        Palette::parray = Comm::ArrayRef();
    }

    static void Store(testsupport::CurrentShow& show)
    {
        auto body = [&show](unsigned int id, PaletteBody* stored) { show.Store(PaletteBody::ArrayId, id, stored); };
        auto head = [&show](unsigned int id, Palette* stored) { show.Store(Palette::ArrayId, id, stored); };
        body(1, BodyOf({Embedding(5, C, 1), ValueElement(5, I, 0, 1)}));
        body(2, BodyOf({ValueElement(5, C, 0, 2)}));
        body(3, BodyOf({Embedding(5, C, 2)}));
        body(4, BodyOf({Embedding(5, C, 3)}));
        head(2, HeadUsedBy({3}));
        head(3, HeadUsedBy({4}));
        head(4, HeadUsedBy({}));
        body(7, BodyOf({Embedding(5, C, 8)}));
        body(8, BodyOf({Embedding(5, C, 7)}));
        head(7, HeadUsedBy({8}));
        head(8, HeadUsedBy({7}));
        body(9, BodyOf({ValueElement(5, C, 0, 9)}, true));
        head(10, HeadUsedBy({}));
        body(11, BodyOf({ValueElement(5, C, 0, 1), ValueElement(Basic::TypeTarget | MiniShow::Wash, M, 0, 2),
                         ValueElement(Basic::TypeTarget | MiniShow::MovingHead, C, 0, 3),
                         ValueElement(Basic::GlobalTarget, C, 0, 4), ValueElement(Basic::GlobalTarget, M, 0, 5)}));
        body(12, BodyOf({Embedding(5, C, 11)}));
    }

    MiniShow m_show{{PaletteBody::ArrayId, Palette::ArrayId}, &Store};
};

TEST_F(ResPaletteBodyTest, ResolveAllMakesEntriesOnlyForBodies)
{
    PaletteDebugLines const lines;
    testsupport::ScopedLogRecorder const& recorder = lines.recorder;

    EXPECT_TRUE(ResPaletteBodyArray::ResolveAll(0xFFFFFFFF, {}));
    EXPECT_FALSE(ResPaletteBodyArray::ResolveAll(10, {}));
    EXPECT_FALSE(ResPaletteBodyArray::ResolveAll(13, {}));
    EXPECT_EQ(EntryCount(), 0u);

    // The inner request of a palette that refers to itself answers true; it
    // is resolved once, its reference dropped.
    EXPECT_TRUE(ResPaletteBodyArray::ResolveAll(1, {}));
    EXPECT_EQ(recorder->Count(Os::Log::Debug, "Resolving look for palette ID 1"), 1u);
    {
        Os::Key const hold(ResolvedBodiesLock());
        EXPECT_EQ(testsupport::ElementBytes(ResPaletteBodyArray::array[1].GetPack()),
                  testsupport::ElementBytes(testsupport::PackOf({ValueElement(5, I, 0, 1)})));
    }
    EXPECT_TRUE(IsCurrent(1));

    // A body in the attic makes no entry, and empties one that is there.
    EXPECT_TRUE(ResPaletteBodyArray::ResolveAll(9, {}));
    EXPECT_FALSE(HasEntry(9));
    {
        Os::Key const hold(ResolvedBodiesLock());
        ResPaletteBodyArray::array[9].SetLook(testsupport::LookOf({ValueElement(5, C, 0, 1)}));
    }
    EXPECT_TRUE(ResPaletteBodyArray::ResolveAll(9, {}));
    EXPECT_TRUE(IsCurrent(9));
    {
        Os::Key const hold(ResolvedBodiesLock());
        EXPECT_TRUE(ResPaletteBodyArray::array[9].GetPack().empty());
    }

    // What a palette embeds is resolved with it, and its elements follow.
    EXPECT_TRUE(ResPaletteBodyArray::ResolveAll(4, {}));
    EXPECT_TRUE(IsCurrent(2));
    EXPECT_TRUE(IsCurrent(3));
    EXPECT_EQ(FoundValue(4, LkelSortKey{5, C, 0}), 2);
}

TEST_F(ResPaletteBodyTest, SetModifiedMarksTheUsersOfAPaletteOnce)
{
    PaletteDebugLines const lines;
    testsupport::ScopedLogRecorder const& recorder = lines.recorder;

    ASSERT_TRUE(ResPaletteBodyArray::ResolveAll(4, {}));
    Changed({2});
    EXPECT_FALSE(IsCurrent(2));
    EXPECT_FALSE(IsCurrent(3));
    EXPECT_FALSE(IsCurrent(4));

    // Without an entry for the user between them, the last keeps its mark.
    ResPaletteBodyArray::Cleanup();
    ResPaletteBodyArray::DoResolve(2);
    ResPaletteBodyArray::DoResolve(4);
    ASSERT_FALSE(HasEntry(3));
    Changed({2});
    EXPECT_FALSE(IsCurrent(2));
    EXPECT_TRUE(IsCurrent(4));

    // A cycle ends: each of its palettes is entered once more at most.
    ResPaletteBodyArray::DoResolve(7);
    ResPaletteBodyArray::DoResolve(8);
    recorder->Clear();
    Changed({7});
    EXPECT_FALSE(IsCurrent(7));
    EXPECT_FALSE(IsCurrent(8));
    EXPECT_EQ(recorder->Count(Os::Log::Debug, "Set palette ID 7 modified"), 2u);
    EXPECT_EQ(recorder->Count(Os::Log::Debug, "Set palette ID 8 modified"), 1u);
    // The walk's set is empty again: the next change walks the cycle anew.
    ResPaletteBodyArray::DoResolve(7);
    ResPaletteBodyArray::DoResolve(8);
    Changed({8});
    EXPECT_FALSE(IsCurrent(7));
    EXPECT_FALSE(IsCurrent(8));
}

// DoResolve takes the entries as they stand and marks its entry whatever
// the resolution gave.
TEST_F(ResPaletteBodyTest, DoResolveAsksTheCachesNothing)
{
    ResPaletteBodyArray::DoResolve(12);
    EXPECT_TRUE(IsCurrent(12));
    EXPECT_FALSE(HasEntry(11));
    EXPECT_EQ(FoundValue(12, LkelSortKey{5, C, 0}), -1);
    // Current, it is not resolved again until it is marked stale.
    EXPECT_TRUE(ResPaletteBodyArray::ResolveAll(12, {}));
    EXPECT_FALSE(HasEntry(11));
    Changed({12});
    EXPECT_TRUE(ResPaletteBodyArray::ResolveAll(12, {}));
    EXPECT_EQ(FoundValue(12, LkelSortKey{5, C, 0}), 1);

    ResPaletteBodyArray::DoResolve(10);
    ResPaletteBodyArray::DoResolve(9);
    EXPECT_FALSE(HasEntry(10));
    EXPECT_FALSE(HasEntry(9));
}

TEST_F(ResPaletteBodyTest, InitialiseResolvesEveryBodyWhenAsked)
{
    ResPaletteBodyArray::Initialise(true);
    // Every body but the one in the attic.
    EXPECT_EQ(EntryCount(), 8u);
    for (unsigned int id : {1u, 2u, 3u, 4u, 11u, 12u})
        EXPECT_TRUE(IsCurrent(id)) << id;
    EXPECT_FALSE(HasEntry(9));
    EXPECT_EQ(FoundValue(12, LkelSortKey{5, C, 0}), 1);
    ResPaletteBodyArray::Initialise(false);
    EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(ResPaletteBodyTest, FindFallsBackToTheTypeThenTheGlobalTarget)
{
    ASSERT_TRUE(ResPaletteBodyArray::ResolveAll(11, {}));
    constexpr std::uint32_t group = FgtId::GroupOrTypeBit | 3;
    struct Case {
        char const* what;
        LkelSortKey key;
        int value;
    };
    Case const cases[] = {
        {"the fixture's own", {5, C, 0}, 1},
        {"the fixture's type", {6, M, 0}, 2},
        {"another fixture's type", {8, C, 0}, 3},
        {"global, where the type has none", {6, C, 0}, 4},
        {"a fixture that is not there skips the type", {99, M, 0}, 5},
        {"a group skips the type", {group, M, 0}, 5},
        {"a type's own is global", {Basic::TypeTarget | MiniShow::Wash, C, 0}, 4},
        {"no target", {0xFFFFFFFF, M, 0}, 5},
        {"nothing anywhere", {5, MiniShow::Pan, 0}, -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each after the fixture memo holds fixture 6, of type 7.
        ASSERT_EQ(FoundValue(11, LkelSortKey{6, M, 0}), 2);
        EXPECT_EQ(FoundValue(11, c.key), c.value);
    }
}

// The type of the fixture last looked up is read once, and again after
// the fixtures change or the cache is emptied.
TEST_F(ResPaletteBodyTest, FindReadsAFixturesTypeOnce)
{
    ASSERT_TRUE(ResPaletteBodyArray::ResolveAll(11, {}));
    EXPECT_EQ(FoundValue(11, LkelSortKey{6, M, 0}), 2);
    // The stored fixture changed behind the array's back: the memo answers.
    Comm::ConstObjectRef<Fixture> const stored(Fixture::parray->GetObject(6, throw_on));
    const_cast<Fixture&>(*stored).typeId = MiniShow::MovingHead;
    EXPECT_EQ(FoundValue(11, LkelSortKey{6, C, 0}), 4);
    ResPaletteBodyArray::Cleanup();
    ASSERT_TRUE(ResPaletteBodyArray::ResolveAll(11, {}));
    EXPECT_EQ(FoundValue(11, LkelSortKey{6, C, 0}), 3);

    // A fixture re-typed by an edit.
    auto* retyped = dynamic_cast<Fixture*>(stored->Clone());
    ASSERT_NE(retyped, nullptr);
    retyped->typeId = MiniShow::Wash;
    ASSERT_TRUE(Fixture::parray->UpdateObject(6, Ref(retyped), throw_on));
    EXPECT_EQ(FoundValue(11, LkelSortKey{6, M, 0}), 2);
}

// The thread that applies changes marks entries stale through the
// listener while another resolves looks, reads entries and re-resolves;
// once both stop, the caches resolve as they did.
TEST_F(ResPaletteBodyTest, TheListenerRacesResolutionAndReads)
{
    ModStampTransponder<ResPaletteBodyArray> listener(PaletteBody::parray);
    Pack<Lkel> look;
    // Palette 4 embeds 3, which embeds 2; 7 and 8 embed each other, so that
    // the last element finds nothing.
    testsupport::BuildPack(look, {Embedding(5, C, 4), Embedding(6, C, 11), Embedding(5, I, 7)});
    std::atomic<bool> stop{false};
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::jthread marker([&stop, &listener, until] {
        Comm::ObjectMap changes;
        for (unsigned int id : {2u, 7u, 11u, 12u})
            changes[id];
        for (int i = 0; i < 20000 && !stop.load() && std::chrono::steady_clock::now() < until; ++i)
            listener.processChanges(changes);
    });
    for (int i = 0; i < 2000 && std::chrono::steady_clock::now() < until; ++i) {
        ResLook resolved;
        EXPECT_TRUE(resolved.ResolveAll(look, true, {}, Disabled, {}));
        EXPECT_EQ(resolved.pack.size(), 2u);
        EXPECT_EQ(FoundValue(11, LkelSortKey{6, C, 0}), 4);
        if (i % 16 == 0)
            ResPaletteBodyArray::DoResolve(11);
        if (i % 64 == 0)
            ResPaletteBodyArray::Cleanup();
    }
    stop = true;
    marker.join();
    ResLook resolved;
    EXPECT_TRUE(resolved.ResolveAll(look, true, {}, Disabled, {}));
    auto embedded = [](Lkel value, unsigned int palette) {
        value.Header().SetLkelType(Basic::EMBEDDED_VALUE);
        return testsupport::WithPalettes(value, NoP, palette, NoP);
    };
    // The copies take the palette ids of what they embed.
    Pack<Lkel> const expected =
        testsupport::PackOf({embedded(ValueElement(5, C, 0, 2), 2), embedded(ValueElement(6, C, 0, 4), 11)});
    EXPECT_EQ(testsupport::ElementBytes(resolved.pack), testsupport::ElementBytes(expected));
}

} // namespace
} // namespace res_palette_body_test
