/*
 * Checks how code reaches the arrays of the current show: which arrays pair as heads and bodies,
 * the static pointers that each name one array, and the caches of resolved group and palette
 * bodies. The order matters: a show must be current before SetupStaticArrayPointers, and the
 * pointers must be set before InitialiseResolvedSpaces, which watches arrays 24 and 26 for
 * changes. Cleanup goes the other way round. Pointers and caches are static, so whatever a test
 * leaves in them would reach the next one.
 */
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_macro_step.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_curve.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"
#include "lightinglayer/lumadex/show/lumadex_view_item.h"
#include "system/os/oslock.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/FatalErrorCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

using namespace Lumadex;

// The result is signed because -1 means no partner. Arrays 3 to 7 pair with the one 20 higher, but
// 12 pairs with 36, so the partner can't be had by adding a fixed offset.
TEST(StaticArraysTest, HeadsAndBodiesPairBothWays)
{
    struct Case {
        unsigned int array;
        int partner;
    } const cases[] = {
        {3, 23}, {23, 3},  {4, 24},  {24, 4}, {5, 25}, {25, 5}, {6, 26},  {26, 6},  {7, 27},
        {27, 7}, {12, 36}, {36, 12}, {0, -1}, {2, -1}, {8, -1}, {22, -1}, {37, -1}, {49, -1},
    };
    for (Case const& c : cases)
        EXPECT_EQ(GetParallelSpace(c.array), c.partner) << c.array;
}

// Pointers of each subsystem, and the array each must name.
struct Pointer {
    // The address of the static pointer, not a copy of it, so the table can be built before setup
    // and still shows the value at the time of each check.
    qor::counted_ref<Comm::Array> const* pointer;
    unsigned int array;
};

Pointer const pointers[] = {
    {&ConvCurve::parray, 17},         {&CueBody::parray, 23},        {&Cue::parray, 3},
    {&MacroStep::parray, 41},         {&Function::parray, 11},       {&Library::parray, 33},
    {&PaletteBody::parray, 24},       {&PublicDirectory::parray, 1}, {&Security::parray, 32},
    {&ShowSecurityGroup::parray, 28}, {&MetaType::parray, 40},       {&ViewItem::parray, 7},
    {&PreferencesBody::parray, 39},   {&Plot::parray, 49},
};

TEST(StaticArraysTest, EachPointerNamesItsArrayOfTheCurrentShow)
{
    // Must come before the show below is made: with no current show, both calls throw.
    EXPECT_THROW(GetArray(), qor::invalid);
    EXPECT_THROW(SetupStaticArrayPointers(), qor::invalid);
    // Every array but the plots'.
    testsupport::CurrentShow show({0,  1,  2,  3,  4,  5,  6,  7,  8,  11, 12, 13, 14, 15, 16, 17, 18, 19,
                                   20, 21, 22, 23, 24, 25, 26, 28, 31, 32, 33, 35, 36, 39, 40, 41, 42});
    show.Open();
    EXPECT_EQ(GetArray().get(), show.Array(0).get());
    SetupStaticArrayPointers();
    for (Pointer const& p : pointers) {
        EXPECT_EQ(p.pointer->get(), show.Array(p.array).get()) << p.array;
        // The comparison above would also pass with both sides null. This makes sure that every
        // pointer is filled except the one for array 49, which the show lacks.
        EXPECT_EQ(static_cast<bool>(*p.pointer), p.array != 49) << p.array;
    }
    // The pointers hold their arrays.
    Comm::Array* const cues = show.Array(3).get();
    // Counted after setup, so it includes the reference of Cue::parray. Cleanup must give back
    // exactly that one; cues itself is a plain pointer and adds none.
    unsigned int const held = cues->_refcount();
    CleanupStaticArrayPointers();
    EXPECT_EQ(cues->_refcount(), held - 1);
    for (Pointer const& p : pointers)
        EXPECT_FALSE(*p.pointer) << p.array;
}

// The group and palette bodies of a show, with resolved entries of bodies 7
// (both caches) and 8 (palettes only).
class ResolvedSpacesTest : public ::testing::Test {
protected:
    ResolvedSpacesTest()
    {
        for (unsigned int array : {24u, 26u})
            for (unsigned int id : {7u, 8u, 9u})
                m_show.Store(array, id, new testsupport::TestItem(array, DirectoryId(1, 8), decimal(1, 0)));
        m_show.Open();
        SetupStaticArrayPointers();
    }
    // The watches go before the pointers they were set up through, and the show, a member, goes
    // last.
    ~ResolvedSpacesTest() override
    {
        CleanupResolvedSpaces();
        CleanupStaticArrayPointers();
    }

    // Indexing creates the entries. Body 9 is in the show but gets no entry, which leaves a case
    // for changes that nothing has cached.
    static void Resolve()
    {
        ResGroupBodyArray::array[7].SetResolved(true);
        ResPaletteBodyArray::array[7].SetResolved(true);
        ResPaletteBodyArray::array[8].SetResolved(true);
    }
    // A change of a body, as the array applies it.
    void Change(unsigned int array, unsigned int id)
    {
        Comm::ObjectRef<testsupport::TestItem> body(m_show.Array(array)->GetObject(id, throw_on).GetObject());
        // Raises the number, from 1 to 2 the first time, so that each update carries a real
        // difference.
        body->number = decimal(body->number.whole + 1, 0);
        ASSERT_TRUE(m_show.Array(array)->UpdateObject(id, Comm::ObjectRef<Comm::Object>(body.get()), throw_on));
    }

    testsupport::CurrentShow m_show{{24, 26}};
};

TEST_F(ResolvedSpacesTest, ChangedBodiesAreResolvedAgain)
{
    Resolve();
    InitialiseResolvedSpaces();
    EXPECT_TRUE(ResGroupBodyArray::array.empty());
    EXPECT_TRUE(ResPaletteBodyArray::array.empty());

    Resolve();
    // Both caches hold an entry 7, but only the one for the changed array loses its mark.
    Change(26, 7);
    EXPECT_FALSE(ResGroupBodyArray::array[7].IsResolved());
    EXPECT_TRUE(ResPaletteBodyArray::array[7].IsResolved());
    Change(24, 8);
    EXPECT_FALSE(ResPaletteBodyArray::array[8].IsResolved());
    EXPECT_TRUE(ResPaletteBodyArray::array[7].IsResolved());
    // A body without an entry leaves the cache as it is.
    Change(24, 9);
    Change(26, 9);
    // The sizes show that changing body 9 added nothing: palettes still have 7 and 8, groups only
    // 7.
    EXPECT_EQ(ResPaletteBodyArray::array.size(), 2u);
    EXPECT_EQ(ResGroupBodyArray::array.size(), 1u);

    // Initialising again replaces the watches: a change is heard once.
    InitialiseResolvedSpaces();
    Resolve();
    Change(26, 7);
    EXPECT_FALSE(ResGroupBodyArray::array[7].IsResolved());

    CleanupResolvedSpaces();
    EXPECT_TRUE(ResGroupBodyArray::array.empty());
    EXPECT_TRUE(ResPaletteBodyArray::array.empty());
    // New entries after the cleanup stay resolved through changes to their bodies, which shows
    // that the watches are gone and not just the old entries.
    Resolve();
    Change(26, 7);
    Change(24, 7);
    EXPECT_TRUE(ResGroupBodyArray::array[7].IsResolved());
    EXPECT_TRUE(ResPaletteBodyArray::array[7].IsResolved());
    ResGroupBodyArray::Cleanup();
    ResPaletteBodyArray::Cleanup();
}

// A reader of a cache holds its lock: a change marks nothing until it lets go.
TEST_F(ResolvedSpacesTest, AChangeWaitsForTheReaderOfTheCache)
{
    InitialiseResolvedSpaces();
    Resolve();
    // Declared outside the block on purpose. The future from std::async waits for its thread when
    // destroyed, so inside the block it would wait for a change that is itself waiting for the
    // lock held there.
    std::future<void> changed;
    {
        Os::Key const reading(ResolvedBodiesLock());
        changed = std::async(std::launch::async, [this] { Change(26, 7); });
        EXPECT_EQ(changed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        EXPECT_TRUE(ResGroupBodyArray::array[7].IsResolved());
    }
    ASSERT_EQ(changed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Passes on any exception thrown by the change in its own thread, which would otherwise go
    // unnoticed.
    changed.get();
    Os::Key const reading(ResolvedBodiesLock());
    EXPECT_FALSE(ResGroupBodyArray::array[7].IsResolved());
}

// Uses no fixture, because ResolvedSpacesTest sets the pointers in its constructor. The statement
// runs in a child process, so the capture of fatal errors doesn't reach the other tests.
TEST(ResolvedSpacesDeathTest, TheWatchesNeedTheArrayPointers)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            InitialiseResolvedSpaces();
        },
        "Trap: '!array' is TRUE");
}

} // namespace
