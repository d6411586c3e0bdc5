/*
 * Starts the lumadex resource schemas on a show server and checks what they write, repair or
 * refuse. Open brings the show up, and InitializeAll runs the seven resource schemas again on the
 * same server, so a test can remove objects between the two runs and look at the difference.
 * Objects are compared by address, which tells one that stayed from one built anew. Where a test
 * has to act before a schema has run, it switches schema initialisation off before Open and calls
 * Initialize itself.
 */
#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Lumadex::ConvCurve;
using Lumadex::ConvTable;
using Lumadex::CrossfadePath;
using Lumadex::CrossfadeTable;
using Lumadex::Curve;
using Lumadex::EffectCurve;
using Lumadex::EffectTable;
using Ref = Comm::ObjectRef<Comm::Object>;

// The registration below and GetTypeCode_private both take the code from here, so the object
// reports the type it is registered as.
constexpr xtti::type_code StrangerCode = 60742;
// The items' zone sets name zones, which the store maps.
constexpr unsigned int zones = 10;

// An object that is no directory.
struct Stranger : Comm::Object {
    xtti::type_code GetTypeCode_private() const override { return StrangerCode; }
    static xtti::member_map const member_list;
};

} // namespace

xtti::member_map const Stranger::member_list = XTTI_MEMBERS(Stranger, XTTI_BASE(Comm::Object, 54, 2, L"Comm::Object"));
XTTI_CLASS(lumadex_test_Stranger, Stranger, StrangerCode, "lumadex_test::Stranger", Stranger::member_list, lifecycle);

namespace {

// The arrays of the resources, in the order a show registers them, and its
// directories.
class ResourcesSchemaTest : public ::testing::Test {
protected:
    // Null stands for nothing under that id. Some tests also keep the pointer and compare it
    // later, to see whether the same object is still there.
    Comm::Object const* At(unsigned int array, unsigned int id) const { return m_show.At(array, id); }
    template <class T>
    T const* As(unsigned int array, unsigned int id) const
    {
        return m_show.As<T>(array, id);
    }
    bool Add(unsigned int array, unsigned int id, Comm::Object* object) const { return m_show.Add(array, id, object); }
    bool Remove(unsigned int array, unsigned int id) const { return m_show.Array(array)->RemoveObject(id, throw_off); }
    // Stops at the first schema that fails, so those after it have not run when this returns
    // false. The directory schema is not in the list.
    bool InitializeAll() const
    {
        for (Comm::SchemaRef const& schema :
             {ConvTable::GetSchema(), ConvCurve::GetSchema(), Curve::GetSchema(), CrossfadeTable::GetSchema(),
              EffectTable::GetSchema(), CrossfadePath::GetSchema(), EffectCurve::GetSchema()})
            if (!schema->Initialize(m_show.Server()))
                return false;
        return true;
    }
    // Every object of the resource arrays by array and id; the directories,
    // which each start refreshes, left out.
    std::map<std::pair<unsigned int, unsigned int>, Comm::Object const*> Everything() const
    {
        // Holds bare addresses, so two results are equal when the same objects sit under the same
        // ids; an object replaced by an equal copy counts as a change.
        std::map<std::pair<unsigned int, unsigned int>, Comm::Object const*> all;
        for (unsigned int array : {16u, 17u, 18u, 19u, 20u, 21u, 22u}) {
            Comm::ObjectMap objects;
            m_show.Array(array)->GetCache(objects);
            for (auto const& [id, ref] : objects)
                all[{array, id}] = ref.GetObject();
        }
        return all;
    }
    // The item has a valid table under its id, sampled from a curve that is
    // there.
    template <class Item, class Table>
    void ExpectTable(unsigned int id) const
    {
        SCOPED_TRACE(id);
        auto const* item = As<Item>(Item::ArrayId, id);
        // A failed assertion leaves this helper, not the test that called it, so the caller goes
        // on with its next id.
        ASSERT_TRUE(item);
        EXPECT_TRUE(As<Curve>(Curve::ArrayId, item->curveId));
        auto const* table = As<Table>(Table::ArrayId, id);
        ASSERT_TRUE(table);
        EXPECT_TRUE(table->IsValidTable());
    }

    // Declared before the show, so the recorder is made first and destroyed last, and exists
    // through the show's construction and shutdown.
    testsupport::ScopedLogRecorder m_log;
    testsupport::ShowServer m_show{{ConvTable::GetSchema(), ConvCurve::GetSchema(), Curve::GetSchema(),
                                    CrossfadeTable::GetSchema(), EffectTable::GetSchema(), CrossfadePath::GetSchema(),
                                    EffectCurve::GetSchema(), Lumadex::Directory::GetSchema(),
                                    Lumadex::MakeShowSchema(zones)}};
};

TEST_F(ResourcesSchemaTest, ANewShowReceivesTheBuiltInItemsAndTheirTables)
{
    ASSERT_TRUE(m_show.Open());
    EXPECT_TRUE(As<Lumadex::ConvCurveDirectory>(1, 11));
    EXPECT_TRUE(As<Lumadex::CrossfadePathDirectory>(1, 12));
    EXPECT_TRUE(As<Lumadex::EffectCurveDirectory>(1, 13));

    EXPECT_EQ(m_show.Array(ConvCurve::ArrayId)->GetSize(), 1u);
    auto const* conv = As<ConvCurve>(ConvCurve::ArrayId, 1);
    ASSERT_TRUE(conv);
    EXPECT_EQ(conv->name, L"Linear");
    EXPECT_EQ(conv->number.whole, 1u);
    ExpectTable<ConvCurve, ConvTable>(1);
    // An even level comes through the linear table unchanged; an odd one would lose its lowest
    // bit, as 0x2469 gives 0x2468.
    EXPECT_EQ(As<ConvTable>(ConvTable::ArrayId, 1)->Convert(0x2468), 0x2468u);

    wchar_t const* const pathNames[] = {L"Default", L"Feature", L"Linear", L"Start",      L"End",  L"Over",
                                        L"Under",   L"Damped",  L"Brake",  L"Accelerate", L"Shake"};
    EXPECT_EQ(m_show.Array(CrossfadePath::ArrayId)->GetSize(), 11u);
    for (unsigned int id = 0; id < 11; ++id) {
        auto const* path = As<CrossfadePath>(CrossfadePath::ArrayId, id);
        ASSERT_TRUE(path) << id;
        EXPECT_EQ(path->name, pathNames[id]);
        // Default and Feature have no curve: their curve id is 0xFFFFFFFF, no table is built and
        // their number is 0xFFFF. Numbering starts at Linear, so id 2 has number 1 and id 10 has
        // number 9.
        if (id < 2) {
            EXPECT_EQ(path->curveId.id, 0xFFFFFFFFu);
            EXPECT_FALSE(At(CrossfadeTable::ArrayId, id));
            EXPECT_EQ(path->number.whole, 0xFFFFu);
        } else {
            ExpectTable<CrossfadePath, CrossfadeTable>(id);
            EXPECT_EQ(path->number.whole, id - 1);
        }
    }
    EXPECT_TRUE(As<CrossfadePath>(CrossfadePath::ArrayId, 0)->zoneset.none());
    EXPECT_TRUE(As<CrossfadePath>(CrossfadePath::ArrayId, 1)->zoneset.test(0));

    EXPECT_EQ(m_show.Array(EffectCurve::ArrayId)->GetSize(), 12u);
    EXPECT_FALSE(At(EffectCurve::ArrayId, 0));
    for (unsigned int id = 1; id <= 12; ++id)
        ExpectTable<EffectCurve, EffectTable>(id);
    EXPECT_EQ(As<EffectCurve>(EffectCurve::ArrayId, 6)->name, L"Inverse Ramp");
    // A quarter into the waveform at size 1000. The highest 16-bit entry, 0x7FFF, gives 2 * 32767
    // * 1000 / 65536 = 999.97, floored to 999.
    EXPECT_EQ(As<EffectTable>(EffectTable::ArrayId, 1)->Lookup(1000, 0x4000), 999);

    // A curve for each item that has one: 1 + 9 + 12.
    EXPECT_EQ(m_show.Array(Curve::ArrayId)->GetSize(), 22u);

    // Starting again writes nothing.
    auto const before = Everything();
    ASSERT_TRUE(InitializeAll());
    EXPECT_EQ(Everything(), before);
}

TEST_F(ResourcesSchemaTest, MissingBuiltInsAreRepairedAsEachKindDoes)
{
    ASSERT_TRUE(m_show.Open());
    // A lost conversion curve 1 does not come back while a curve 1 is there.
    ASSERT_TRUE(At(Curve::ArrayId, 1));
    ASSERT_TRUE(Remove(ConvCurve::ArrayId, 1));

    // A lost curve of a path comes back under its id; the table stays.
    unsigned int const overCurve = As<CrossfadePath>(CrossfadePath::ArrayId, 5)->curveId;
    // Kept so that the check below can tell the stored table from one built anew with the same
    // contents.
    Comm::Object const* overTable = At(CrossfadeTable::ArrayId, 5);
    ASSERT_TRUE(Remove(Curve::ArrayId, overCurve));

    // A lost effect curve comes back with a new curve; its table stays.
    unsigned int const sawCurve = As<EffectCurve>(EffectCurve::ArrayId, 4)->curveId;
    Comm::Object const* sawTable = At(EffectTable::ArrayId, 4);
    ASSERT_TRUE(Remove(EffectCurve::ArrayId, 4));

    ASSERT_TRUE(InitializeAll());
    EXPECT_FALSE(At(ConvCurve::ArrayId, 1));
    EXPECT_TRUE(As<Curve>(Curve::ArrayId, overCurve));
    EXPECT_EQ(At(CrossfadeTable::ArrayId, 5), overTable);
    auto const* saw = As<EffectCurve>(EffectCurve::ArrayId, 4);
    ASSERT_TRUE(saw);
    // The old curve was not removed, so a different id shows that the repair made a fresh curve
    // and did not link the old one.
    EXPECT_NE(saw->curveId.id, sawCurve);
    EXPECT_TRUE(As<Curve>(Curve::ArrayId, saw->curveId));
    EXPECT_EQ(At(EffectTable::ArrayId, 4), sawTable);
}

TEST_F(ResourcesSchemaTest, ATableThatFailsItsChecksIsDroppedAndBuiltAgain)
{
    ASSERT_TRUE(m_show.Open());
    // A table of the wrong order, as a file or a peer may bring it.
    auto* bad = static_cast<CrossfadeTable*>(As<CrossfadeTable>(CrossfadeTable::ArrayId, 3)->Clone());
    // Order 7 would need 2^(16 - 7) + 1 = 513 entries, while the clone keeps the 257 entries and
    // the mask 255 that go with order 8.
    bad->order = 7;
    ASSERT_TRUE(m_show.Array(CrossfadeTable::ArrayId)->UpdateObject(3, Ref(bad), throw_off));

    m_show.ServeAgain();
    // Cleared between the two starts, so the count of one below belongs to the second.
    m_log->Clear();
    ASSERT_TRUE(m_show.Open());
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Table of order 7, mask 255 and 257 entries dropped"), 1u);
    auto const* rebuilt = As<CrossfadeTable>(CrossfadeTable::ArrayId, 3);
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(rebuilt->IsValidTable());
    // Path 3 is Start, which is at its target already at position 0. A linear table would give 100
    // here, so 200 shows that the rebuild sampled this path's own curve.
    EXPECT_EQ(rebuilt->Crossfade(100, 200, 0), 200u);
}

TEST_F(ResourcesSchemaTest, AStrangerInPlaceOfADirectoryFailsTheStart)
{
    // Has to come before Open; otherwise the schemas would put the real directory under id 12
    // first.
    m_show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(m_show.Open());
    ASSERT_TRUE(Add(1, 12, new Stranger));
    EXPECT_FALSE(CrossfadePath::GetSchema()->Initialize(m_show.Server()));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Directory object is not a directory"), 1u);
    EXPECT_TRUE(ConvCurve::GetSchema()->Initialize(m_show.Server()));
}

TEST(ResourcesSchemaAloneTest, TheConversionSchemaFailsSilentlyWithoutTheDirectories)
{
    testsupport::ScopedLogRecorder log;
    testsupport::ShowServer show{{ConvTable::GetSchema(), ConvCurve::GetSchema(), Curve::GetSchema()}};
    show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(show.Open());
    log->Clear();
    EXPECT_FALSE(ConvCurve::GetSchema()->Initialize(show.Server()));
    // Silence is judged by context: other records may be there, but none whose context names
    // ConvCurve.
    for (testsupport::LogRecord const& record : log->Records())
        EXPECT_EQ(record.context.find("ConvCurve"), std::string::npos) << record.text;
    EXPECT_FALSE(show.Array(ConvCurve::ArrayId)->GetObject(1, throw_off));
}

} // namespace
