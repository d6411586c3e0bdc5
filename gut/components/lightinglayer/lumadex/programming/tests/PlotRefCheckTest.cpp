/*
 * Checks how the indexes that pair plots with palettes, scenes and cues are verified and repaired.
 * An index holds the pairs from both sides, item to plots and plot to items, and the bodies' looks
 * say which pairs are right. The typed tests run once for each of the three kinds; a small struct
 * per kind supplies the types and the log texts. A test stores plots, items, bodies and a
 * hand-made index, opens the show, runs CheckIndex in an edit session, and compares both sides and
 * the exact order of the log lines. A plain test at the end covers the quick agreement check on
 * its own.
 */
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_ref_check.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_plot_ref_index.h"
#include "lightinglayer/lumadex/show/lumadex_plot_index_checker.h"
#include "system/comm/database/comm_edit_session.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/IdPairs.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Lumadex;
using Pairs = testsupport::IdPairs;
using testsupport::IdPairsOf;
using CheckLine = std::pair<Os::Log::Severity, std::string>;
using CheckLines = std::vector<CheckLine>;

// Each instance with the texts its lines must carry.
struct CheckedPalettes {
    using Item = Palette;
    using Body = PaletteBody;
    using Index = PalettePlotRefIndex;
    static constexpr char const* context = "Lumadex.PaletteBody";
    // Used where the message start depends on the kind. Other messages, such as the wrong mapping
    // one, begin with "CheckIndex: " for palettes as well and are spelled out in the tests.
    static constexpr char const* prefix = "PaletteIndexChecker: ";
    // Compared to the letter with the logged line, so the wording here has to change together with
    // the message.
    static constexpr char const* body = "PaletteIndexChecker: Palette body with for id=";
    static constexpr char const* tail = " refs from index";
    static constexpr char const* word = "palette";
    // Runs the whole check of the kind, which repairs the index and then pairs again from the
    // bodies, where CheckIndex alone does only the repair.
    static void Walk(Comm::EditSession& edit) { PaletteIndexChecker().Check(&edit, Task::NullProgress); }
    static constexpr char const* Word = "Palette";
};
struct CheckedScenes {
    using Item = Scene;
    using Body = SceneBody;
    using Index = ScenePlotRefIndex;
    static constexpr char const* context = "Lumadex.SceneBody";
    static constexpr char const* prefix = "CheckIndex: ";
    static constexpr char const* body = "CheckIndex: Scene body with for id=";
    static constexpr char const* tail = " refs from index";
    static constexpr char const* word = "scene";
    static void Walk(Comm::EditSession& edit) { SceneIndexChecker().Check(&edit, Task::NullProgress); }
    static constexpr char const* Word = "Scene";
};
struct CheckedCues {
    using Item = Cue;
    using Body = CueBody;
    using Index = CuePlotRefIndex;
    // Cues differ from scenes in the body text and in the tail, which says "references" in place
    // of "refs".
    static constexpr char const* context = "Lumadex.CueBody";
    static constexpr char const* prefix = "CheckIndex: ";
    static constexpr char const* body = "CheckIndex: Cuebody for id=";
    static constexpr char const* tail = " references from index";
    static constexpr char const* word = "cue";
    static void Walk(Comm::EditSession& edit)
    {
        // The cue checker takes a callback with an unsigned argument; the tests have no use for it
        // and pass an empty one.
        CueIndexChecker([](unsigned int) {}).Check(&edit, Task::NullProgress);
    }
    static constexpr char const* Word = "Cue";
};

// A show with the item, body and plot arrays of one kind and its index,
// filled before Open.
template <class K>
class PlotRefCheckTest : public ::testing::Test {
protected:
    using Index = typename K::Index;
    using Body = typename K::Body;

    void Indexed(Pairs const& items, Pairs const& plots)
    {
        // The two sides are given separately and may contradict each other, which is how the tests
        // build damaged indexes. The index is stored in the same array as the items.
        auto* index = new Index;
        testsupport::FillIndex(*index, items, plots);
        m_show.Store(Index::ArrayId, Index::IndexObject, index);
    }
    // An item whose body's look refers to the plots.
    void Item(unsigned int id, std::initializer_list<unsigned int> plots)
    {
        // Item and body share the id but live in different arrays, so a test can store either one
        // without the other.
        m_show.Store(Index::ArrayId, id, new typename K::Item);
        BodyOnly(id, plots);
    }
    void BodyOnly(unsigned int id, std::initializer_list<unsigned int> plots)
    {
        auto* body = new Body;
        std::vector<Lkel> elements;
        unsigned int fixture = 1;
        for (unsigned int plot : plots)
            elements.push_back(testsupport::PlotElement(fixture++, 2, plot));
        // A last element with a plain value refers to no plot. For plots {1, 2} the fixtures 1 and
        // 2 refer to them and fixture 3 carries the value; for no plots the look still has this
        // one element.
        elements.push_back(testsupport::ValueElement(fixture, 1, 0, 5));
        testsupport::BuildPack(body->look.progPack, elements);
        m_show.Store(Body::ArrayId, id, body);
    }
    void PlotAt(unsigned int id, bool attic = false)
    {
        auto* plot = new Plot;
        // A plot in the attic is still stored under its id, but the check has to treat it like a
        // deleted one.
        if (attic)
            plot->Attic();
        m_show.Store(Plot::ArrayId, id, plot);
    }

    // The session's copy of the index after its CheckIndex.
    std::pair<bool, Comm::ObjectRef<Index>> Check(Comm::EditSession& session)
    {
        Comm::ObjectRef<Index> index(session.GetObject(Index::ArrayId, Index::IndexObject, throw_off).GetObject());
        EXPECT_TRUE(index);
        // The repair must work on a copy, as the object fetched may be the stored one that later
        // sessions read.
        index.clone();
        // Drops what was logged while the show was built and opened, so the tests see the lines of
        // CheckIndex alone.
        m_log->Clear();
        bool const changed = index->CheckIndex(&session);
        return {changed, index};
    }
    CheckLines Logged() const
    {
        CheckLines lines;
        // Lines of other contexts are skipped and the order is kept, because the tests compare
        // whole sequences.
        for (testsupport::LogRecord const& r : m_log->Records())
            if (r.context == K::context)
                lines.emplace_back(r.severity, r.text);
        return lines;
    }
    Comm::ConstObjectRef<Index> Stored() const
    {
        // Reads the array and not a session, so a repair shows here only after a commit.
        return Comm::ConstObjectRef<Index>(m_show.Array(Index::ArrayId)->GetObject(Index::IndexObject, throw_off));
    }
    // ItemSide takes a non-const index; the cast is used for reading only.
    static Pairs ItemsOf(Index const& index) { return IdPairsOf(Index::ItemSide(const_cast<Index&>(index))); }

    // The context is made on first use: it must be there before its mask is set.
    testsupport::ScopedLogMask const m_debug{(Index::Log(), K::context), Os::Log::All};
    // Stands between mask and show: debug lines are let through before recording starts, and
    // recording lasts until the show is gone.
    testsupport::ScopedLogRecorder m_log;
    testsupport::CurrentShow m_show{{Index::ArrayId, Body::ArrayId, Plot::ArrayId}};
};

using CheckedKinds = ::testing::Types<CheckedPalettes, CheckedScenes, CheckedCues>;
// A further kind needs a struct with the same members and an entry in the type list; the tests
// then run for it unchanged.
TYPED_TEST_SUITE(PlotRefCheckTest, CheckedKinds);

TYPED_TEST(PlotRefCheckTest, ACleanIndexIsLeftAloneWithoutALine)
{
    this->PlotAt(1);
    this->PlotAt(2);
    this->Item(10, {1, 2});
    this->Item(11, {2});
    // Both sides mirror each other and match the bodies, so CheckIndex must report no change.
    this->Indexed({{10, {1, 2}}, {11, {2}}}, {{1, {10}}, {2, {10, 11}}});
    this->m_show.Open();
    Comm::EditControl edit(this->m_show.Database());
    auto [changed, index] = this->Check(edit);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(this->Logged().empty());
    EXPECT_EQ(IdPairsOf(index->plotRefs), (Pairs{{1, {10}}, {2, {10, 11}}}));
}

// A plot in the attic, and one removed in the session, lose every pair.
TYPED_TEST(PlotRefCheckTest, APlotGoneLosesAllItsPairs)
{
    using K = TypeParam;
    this->PlotAt(1);
    this->PlotAt(2, true);
    this->PlotAt(3);
    this->Item(10, {1, 2, 3});
    this->Item(11, {2, 3});
    this->Indexed({{10, {1, 2, 3}}, {11, {2, 3}}}, {{1, {10}}, {2, {10, 11}}, {3, {10, 11}}});
    this->m_show.Open();
    Comm::EditControl edit(this->m_show.Database());
    // The removal is not committed. The check has to look plots up through the session it is
    // given, or plot 3 would still seem present.
    ASSERT_TRUE(edit.RemoveObject(Plot::ArrayId, 3, throw_off));
    auto [changed, index] = this->Check(edit);
    EXPECT_TRUE(changed);
    // Item 11 had only plots 2 and 3, so it disappears with them. The bodies still refer to both
    // plots, but that does not bring the pairs back.
    EXPECT_EQ(this->ItemsOf(*index), (Pairs{{10, {1}}}));
    EXPECT_EQ(IdPairsOf(index->plotRefs), (Pairs{{1, {10}}}));
    std::string const p = K::prefix;
    EXPECT_EQ(this->Logged(),
              (CheckLines{{Os::Log::Warning, p + "Deleted/invalid plot id=2 is indexed"},
                          {Os::Log::Debug, std::string(K::Index::ClassName) + "::RemovePlot: Plot id=2 removed"},
                          {Os::Log::Warning, p + "Found and removed dangling plot id=2" + K::tail},
                          {Os::Log::Warning, p + "Deleted/invalid plot id=3 is indexed"},
                          {Os::Log::Debug, std::string(K::Index::ClassName) + "::RemovePlot: Plot id=3 removed"},
                          {Os::Log::Warning, p + "Found and removed dangling plot id=3" + K::tail}}));
}

// The wrong pair takes its plot out of the whole index; the walk over the
// bodies pairs the others again.
TYPED_TEST(PlotRefCheckTest, AWrongMappingRemovesThePlotEverywhereAndTheWalkRestoresTheRest)
{
    using K = TypeParam;
    using Index = typename TestFixture::Index;
    this->PlotAt(1);
    this->PlotAt(2);
    this->Item(10, {1});
    this->Item(11, {2});
    // The index claims plot 2 for item 10, whose body refers to plot 1 only. The pair of item 11
    // and plot 2 is correct.
    this->Indexed({{10, {1, 2}}, {11, {2}}}, {{1, {10}}, {2, {10, 11}}});
    this->m_show.Open();
    {
        Comm::EditControl edit(this->m_show.Database());
        auto [changed, index] = this->Check(edit);
        EXPECT_TRUE(changed);
        // Plot 2 is gone for item 11 too, whose correct pair was its only one, so the item is
        // missing until the walk runs.
        EXPECT_EQ(this->ItemsOf(*index), (Pairs{{10, {1}}}));
        EXPECT_EQ(IdPairsOf(index->plotRefs), (Pairs{{1, {10}}}));
        CheckLines const lines = this->Logged();
        // Needed before front(), which must not be called on an empty vector.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(),
                  (CheckLine{Os::Log::Warning,
                             std::string("CheckIndex: Wrong mapping found for plot id=2 and ") + K::word + " id=10"}));
    }
    // The first session ended without a commit, so this one starts from the damaged index again.
    Comm::EditControl edit(this->m_show.Database());
    // The show maintenance's index check: the repair, then the walk over the bodies.
    auto const walked = [](Comm::EditSession& session) {
        K::Walk(session);
        // Tells whether the session has written the index. The map may be null when nothing in
        // that array was touched, hence the check before count.
        Comm::ObjectMap const* written = session.GetObjectMap(Index::ArrayId);
        return written && written->count(Index::IndexObject) != 0;
    };
    EXPECT_TRUE(walked(edit));
    ASSERT_TRUE(edit.Commit(throw_on, Task::NullProgress));
    // The committed index now has item 11 with plot 2 again, and the wrong pair of item 10 stays
    // out.
    EXPECT_EQ(this->ItemsOf(*this->Stored()), (Pairs{{10, {1}}, {11, {2}}}));
    EXPECT_EQ(IdPairsOf(this->Stored()->plotRefs), (Pairs{{1, {10}}, {2, {11}}}));
    // A second walk finds nothing to do.
    Comm::EditControl again(this->m_show.Database());
    // A repaired index must not be written again, or each maintenance run would produce a change.
    EXPECT_FALSE(walked(again));
}

// Each entry is walked as it stood after the plot pass: a plot taken out
// for one item is still found wrong for a later one, and an item that lost
// its last plot on the way is still checked, its removal then finding
// nothing.
TYPED_TEST(PlotRefCheckTest, ARemovalOnTheWayLeavesTheRestOfTheWalkAsItWas)
{
    using K = TypeParam;
    this->PlotAt(1);
    this->PlotAt(2);
    this->PlotAt(3);
    this->Item(10, {1});
    this->Item(11, {3});
    this->Item(12, {});
    // Plot 2 is wrong for all three items. Handling item 10 removes it everywhere, which also
    // takes away the last plot of item 12 before its turn comes.
    this->Indexed({{10, {1, 2}}, {11, {2, 3}}, {12, {2}}}, {{1, {10}}, {2, {10, 11, 12}}, {3, {11}}});
    this->m_show.Open();
    Comm::EditControl edit(this->m_show.Database());
    auto [changed, index] = this->Check(edit);
    EXPECT_TRUE(changed);
    EXPECT_EQ(this->ItemsOf(*index), (Pairs{{10, {1}}, {11, {3}}}));
    EXPECT_EQ(IdPairsOf(index->plotRefs), (Pairs{{1, {10}}, {3, {11}}}));
    std::string const wrong = std::string("CheckIndex: Wrong mapping found for plot id=2 and ") + K::word + " id=";
    // Item 11 gets its warning but no second RemovePlot line, since plot 2 is already out. Item 12
    // gets only the debug line, without the removal and dangling lines that follow when the item
    // is still indexed.
    EXPECT_EQ(this->Logged(),
              (CheckLines{{Os::Log::Warning, wrong + "10"},
                          {Os::Log::Debug, std::string(K::Index::ClassName) + "::RemovePlot: Plot id=2 removed"},
                          {Os::Log::Warning, wrong + "11"},
                          {Os::Log::Debug, std::string("CheckIndex: Index suggests plots referred by ") + K::word +
                                               " id=12 but none found"}}));
}

// An item whose body holds no plot, whose body is gone, or which is gone
// itself leaves the index; so does one in the attic.
TYPED_TEST(PlotRefCheckTest, ItemsAndBodiesGoneOrWithoutPlotsLeaveTheIndex)
{
    using K = TypeParam;
    using Index = typename TestFixture::Index;
    // Five items claim plot 1, and only 14 has everything in order. Item 10 has a body without
    // plots, 11 has no body, 12 has a body but no item, and 13 is in the attic.
    this->PlotAt(1);
    this->Item(10, {});
    this->m_show.Store(Index::ArrayId, 11, new typename K::Item);
    this->BodyOnly(12, {1});
    auto* attic = new typename K::Item;
    attic->Attic();
    this->m_show.Store(Index::ArrayId, 13, attic);
    this->BodyOnly(13, {1});
    this->Item(14, {1});
    this->Indexed({{10, {1}}, {11, {1}}, {12, {1}}, {13, {1}}, {14, {1}}}, {{1, {10, 11, 12, 13, 14}}});
    this->m_show.Open();
    Comm::EditControl edit(this->m_show.Database());
    auto [changed, index] = this->Check(edit);
    EXPECT_TRUE(changed);
    EXPECT_EQ(this->ItemsOf(*index), (Pairs{{14, {1}}}));
    EXPECT_EQ(IdPairsOf(index->plotRefs), (Pairs{{1, {14}}}));
    std::string const p = K::prefix;
    std::string const w = K::word;
    std::string const removed = std::string(Index::ClassName) + "::Remove" + K::Word + ": " + K::Word + " id=";
    std::string const dangling = "CheckIndex: Found and removed dangling plot refs from index for " + w + " id=";
    // The lines come in order of item id, three per dropped item. The first and the last differ by
    // cause: a missing body or plot is reported in other words than a missing item, and 12 and 13
    // read alike because the attic counts as deleted.
    EXPECT_EQ(
        this->Logged(),
        (CheckLines{{Os::Log::Debug, "CheckIndex: Index suggests plots referred by " + w + " id=10 but none found"},
                    {Os::Log::Debug, removed + "10 removed"},
                    {Os::Log::Warning, dangling + "10"},
                    {Os::Log::Warning, std::string(K::body) + "11 invalid or may have been deleted in this session"},
                    {Os::Log::Debug, removed + "11 removed"},
                    {Os::Log::Warning, dangling + "11"},
                    {Os::Log::Warning, p + "Deleted/invalid " + w + " id=12 is indexed"},
                    {Os::Log::Debug, removed + "12 removed"},
                    {Os::Log::Warning, p + "Found and removed dangling " + w + " id=12" + K::tail},
                    {Os::Log::Warning, p + "Deleted/invalid " + w + " id=13 is indexed"},
                    {Os::Log::Debug, removed + "13 removed"},
                    {Os::Log::Warning, p + "Found and removed dangling " + w + " id=13" + K::tail}}));
}

// One side missing: the completion steps report the distortion.
TYPED_TEST(PlotRefCheckTest, OneSidedPairsAreCompletedAndReported)
{
    using K = TypeParam;
    this->PlotAt(1);
    this->Item(10, {1});
    // Only the plot side knows the pair, which the body confirms, so it must be completed and not
    // removed.
    this->Indexed({}, {{1, {10}}});
    this->m_show.Open();
    Comm::EditControl edit(this->m_show.Database());
    auto [changed, index] = this->Check(edit);
    EXPECT_TRUE(changed);
    EXPECT_EQ(this->ItemsOf(*index), (Pairs{{10, {1}}}));
    CheckLines const lines = this->Logged();
    // Guards the access to the second line below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], (CheckLine{Os::Log::Warning, std::string(K::Word) + "->PlotSet Index is distorted"}));

    // Now the other direction, on the index just repaired: the item side gets an entry for item
    // 11, which the show does not hold, and the plot side is emptied.
    TestFixture::Index::ItemSide(*index)[11].insert(PlotId(1));
    this->m_log->Clear();
    Comm::EditControl other(this->m_show.Database());
    index->plotRefs.clear();
    EXPECT_TRUE(index->CheckIndex(&other));
    bool reported = false;
    // The message is searched for among all lines, because the invented item 11 can cause lines of
    // its own that do not matter here.
    for (CheckLine const& line : this->Logged())
        reported =
            reported || line == CheckLine{Os::Log::Warning, std::string("Plot->") + K::Word + "Set Index is distorted"};
    EXPECT_TRUE(reported);
}

// The agreement of the sides, which lets a clean index skip both
// completions, holds exactly when neither completion has anything to do.
TEST(PlotRefSidesAgreeTest, AgreesExactlyWhenNeitherCompletionChangesAnything)
{
    // The agree column is the expected answer for the two sides exactly as given, before any
    // completion.
    struct Case {
        char const* what;
        Pairs items;
        Pairs plots;
        bool agree;
    };
    // Equal keys and counts are not enough. In the crossed case both sides have two keys with one
    // partner each, yet 10 goes with 1 on one side and with 2 on the other. A key with an empty
    // set also counts as disagreement, as a completion would change it.
    Case const cases[] = {
        {"empty", {}, {}, true},
        {"mirrored", {{10, {1, 2}}, {11, {2}}}, {{1, {10}}, {2, {10, 11}}}, true},
        {"crossed", {{10, {1}}, {11, {2}}}, {{1, {11}}, {2, {10}}}, false},
        {"same counts, other plots", {{10, {1, 2}}, {11, {3}}}, {{1, {10}}, {2, {11}}, {3, {10}}}, false},
        {"pair on the item side only", {{10, {1, 2}}}, {{1, {10}}}, false},
        {"pair on the plot side only", {{10, {1}}}, {{1, {10}}, {2, {10}}}, false},
        {"item unknown to the item side", {{10, {1}}}, {{1, {10, 11}}}, false},
        {"plot side only", {}, {{1, {10}}}, false},
        {"item side only", {{10, {1}}}, {}, false},
        {"empty item set", {{10, {1}}, {12, {}}}, {{1, {10}}}, false},
        {"empty plot set", {{10, {1}}}, {{1, {10}}, {3, {}}}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        CuePlotRefIndex index;
        testsupport::FillIndex(index, c.items, c.plots);
        // Has to come before the completions, which alter the index.
        EXPECT_EQ(PlotRefSidesAgree(index), c.agree);
        // The two results are stored separately so that both completions run; joined with || the
        // second would be skipped whenever the first changed something.
        bool const itemSide = index.CheckItemRefIndex();
        bool const plotSide = index.CheckPlotRefIndex();
        EXPECT_EQ(c.agree, !itemSide && !plotSide);
        // Whatever the starting point, the sides must agree once both completions have run.
        EXPECT_TRUE(PlotRefSidesAgree(index));
    }
}

} // namespace
