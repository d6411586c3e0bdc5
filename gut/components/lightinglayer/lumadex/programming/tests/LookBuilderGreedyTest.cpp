/*
 * Checks how a look builder folds per-fixture values into nodes for a fixture type or for all
 * types. The tests fill a builder from small tables, call ConvertToGreedyTypes, and compare the
 * nodes left over and the log lines. The conversion first builds a lookup per fixture type,
 * comparing later fixtures with the first of their type, and then collapses according to the
 * requested behaviour. Values that disagree keep their fixture nodes. The fixture class supplies
 * the show in which fixtures are looked up and records the log, so it must live as long as the
 * builders.
 */
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"

#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Lumadex::GreedyBehaviour;
using Lumadex::Lkel;
using Lumadex::LookBuilder;
using LookBuilderGreedyBasic = Lumadex::LkelBasicData;
using testsupport::MiniShow;
using testsupport::ValueElement;

constexpr std::uint32_t allTypes = LookBuilderGreedyBasic::GlobalTarget;
constexpr std::uint32_t group3 = 0x4000003;

// Type targets lie above the fixture and group ids and below the global target, so converted nodes
// sort behind the fixtures.
std::uint32_t TypeId(unsigned int type)
{
    return LookBuilderGreedyBasic::TypeTarget | type;
}

// A node's id with the functions and values of its elements, each element
// checked to carry the node's id as its target.
struct Node {
    std::uint32_t id;
    std::vector<std::pair<std::uint32_t, unsigned int>> lkels;
    bool operator==(Node const&) const = default;
};

// Used by the test framework when a comparison fails; the id is in hexadecimal because its high
// bits tell fixture, group and type apart.
std::ostream& operator<<(std::ostream& out, Node const& node)
{
    out << std::hex << node.id << std::dec << ":";
    for (auto const& [funcId, value] : node.lkels)
        out << " " << funcId << "=" << value;
    return out;
}

std::vector<Node> Nodes(LookBuilder const& builder)
{
    std::vector<Node> nodes;
    for (Lumadex::BuilderFgtNode const& fgt : builder.GetNodes()) {
        Node node{fgt.m_fgtId, {}};
        for (Lumadex::BuilderLkelNode const& lkel : fgt.m_lkels) {
            // The target field in an element is narrower than a node's id, so the global target
            // has to be masked before comparing. A conversion that renamed a node but not its
            // elements fails here.
            EXPECT_EQ(lkel.m_lkel.Header().GetFgtId(), fgt.m_fgtId & LookBuilderGreedyBasic::NoTarget);
            // The node keeps a copy of the sort key, which must be renewed when the element gets a
            // new target.
            EXPECT_EQ(lkel.m_key, lkel.m_lkel.GetSortKey());
            // Reads the setting as a value, so these helpers suit builders filled with value
            // elements.
            node.lkels.emplace_back(lkel.m_lkel.Header().GetFuncId(), lkel.m_lkel.GetSetting(Lkel::Value::Data));
        }
        nodes.push_back(node);
    }
    return nodes;
}

// Each target's functions with their values.
struct Programming {
    std::uint32_t target;
    std::vector<std::pair<std::uint32_t, unsigned int>> values;
};

// The feature is fixed at 0, so elements of one function can differ in their value alone.
void Fill(LookBuilder& builder, std::vector<Programming> const& programming)
{
    for (Programming const& p : programming)
        for (auto const& [funcId, value] : p.values)
            builder.Add(ValueElement(p.target, funcId, 0, value), 0, LookBuilder::NoCue, false);
}

class LookBuilderGreedyTest : public ::testing::Test {
protected:
    // The conversion's own lines.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        // The recorder also sees lines of other contexts; filtering by context lets the tests
        // compare exact sequences.
        for (testsupport::LogRecord const& record : m_log->Records())
            if (record.context == "Lumadex.LookBuilder.Greedy")
                texts.push_back(record.text);
        return texts;
    }

    // 0 is automatic, 1 global, 2 per type and 3 per fixture. The existing types influence what
    // automatic chooses.
    GreedyBehaviour Behaviour(std::int32_t behaviour, std::vector<std::uint32_t> existing = {5, 7, 9})
    {
        GreedyBehaviour b;
        b.behaviour = behaviour;
        b.existingTypes = std::move(existing);
        return b;
    }

    // Members are built in this order: the show comes first, so anything logged while it is set up
    // is not recorded, and it is destroyed last.
    MiniShow m_show;
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_flood;
    // The comma expression calls the context function before the mask is made, then passes on the
    // name. Opening the mask to all levels is what brings the debug lines into the record.
    testsupport::ScopedLogMask const m_debug{(Lumadex::LookBuilderGreedyLogContext(), "Lumadex.LookBuilder.Greedy"),
                                             Os::Log::All};
};

TEST_F(LookBuilderGreedyTest, EachBehaviourOnTheMiniShow)
{
    using P = std::vector<Programming>;
    constexpr unsigned int dim = MiniShow::Intensity, pan = MiniShow::Pan, cyan = MiniShow::Cyan;
    struct Case {
        char const* what;
        P programming;
        std::int32_t behaviour;
        std::vector<std::uint32_t> existing;
        bool result;
        std::vector<Node> nodes;
    };
    std::vector<std::uint32_t> const known{5, 7, 9};
    // Within a type the first fixture sets the standard: a later one may lack functions, and the
    // type node keeps them, but an extra function or another value stops the collapse. Between
    // types a function found in just one of them is merged in, as pan is for types 5 and 9. True
    // does not mean that nodes changed; differing fixtures and the unknown behaviour 7 return true
    // with their nodes as before, while disagreeing types under global return false.
    Case const cases[] = {
        {"one fixture, automatic: global", P{{1, {{dim, 10}}}}, 0, known, true, {{allTypes, {{dim, 10}}}}},
        {"one fixture, existing types ending in 1022: per type",
         P{{1, {{dim, 10}}}},
         0,
         {5, 1022},
         true,
         {{TypeId(5), {{dim, 10}}}}},
        {"two equal fixtures of type 5, per type",
         P{{1, {{dim, 10}}}, {2, {{dim, 10}}}},
         2,
         known,
         true,
         {{TypeId(5), {{dim, 10}}}}},
        {"two fixtures of type 5 that differ, per type",
         P{{1, {{dim, 10}}}, {2, {{dim, 11}}}},
         2,
         known,
         true,
         {{1, {{dim, 10}}}, {2, {{dim, 11}}}}},
        {"two fixtures of type 5 that differ, global",
         P{{1, {{dim, 10}}}, {2, {{dim, 11}}}},
         1,
         known,
         true,
         {{1, {{dim, 10}}}, {2, {{dim, 11}}}}},
        {"two fixtures of type 5 that differ, automatic",
         P{{1, {{dim, 10}}}, {2, {{dim, 11}}}},
         0,
         known,
         true,
         {{1, {{dim, 10}}}, {2, {{dim, 11}}}}},
        {"a second fixture lacking a function",
         P{{8, {{dim, 1}, {pan, 2}, {cyan, 3}}}, {9, {{dim, 1}, {cyan, 3}}}},
         2,
         known,
         true,
         {{TypeId(9), {{dim, 1}, {pan, 2}, {cyan, 3}}}}},
        {"a second fixture with a function more",
         P{{8, {{dim, 1}}}, {9, {{dim, 1}, {pan, 2}}}},
         2,
         known,
         true,
         {{8, {{dim, 1}}}, {9, {{dim, 1}, {pan, 2}}}}},
        {"types 5 and 9 agreeing, global",
         P{{1, {{dim, 10}}}, {8, {{dim, 10}, {pan, 4}}}},
         1,
         known,
         true,
         {{allTypes, {{dim, 10}, {pan, 4}}}}},
        {"types 5 and 9 disagreeing, global: unchanged",
         P{{1, {{dim, 10}}}, {8, {{dim, 12}, {pan, 4}}}},
         1,
         known,
         false,
         {{1, {{dim, 10}}}, {8, {{dim, 12}, {pan, 4}}}}},
        {"per type: differing fixtures first, then the types",
         P{{1, {{dim, 10}}}, {2, {{dim, 10}}}, {5, {{dim, 3}}}, {6, {{dim, 4}}}, {8, {{pan, 1}}}},
         2,
         known,
         true,
         {{5, {{dim, 3}}}, {6, {{dim, 4}}}, {TypeId(5), {{dim, 10}}}, {TypeId(9), {{pan, 1}}}}},
        {"an unknown behaviour converts nothing", P{{1, {{dim, 10}}}}, 7, known, true, {{1, {{dim, 10}}}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        LookBuilder builder(true);
        Fill(builder, c.programming);
        GreedyBehaviour behaviour = Behaviour(c.behaviour, c.existing);
        EXPECT_EQ(builder.ConvertToGreedyTypes(behaviour), c.result);
        // Nodes also checks targets and keys, so this line covers the contents of the elements as
        // well as the list.
        EXPECT_EQ(Nodes(builder), c.nodes);
        // The builder goes on from its cursors, its nodes in order.
        builder.Add(ValueElement(3, dim, 0, 99), 1, LookBuilder::NoCue, false);
        std::vector<Node> const after = Nodes(builder);
        // Fixture 3 belongs before any type or global node, so the insertion has to step back from
        // the converted nodes. Cursors left on erased nodes would break this order.
        for (std::size_t i = 1; i < after.size(); ++i)
            EXPECT_LT(after[i - 1].id, after[i].id);
    }
}

TEST_F(LookBuilderGreedyTest, NothingToConvertIsFalse)
{
    LookBuilder empty(true);
    GreedyBehaviour automatic = Behaviour(0);
    EXPECT_FALSE(empty.ConvertToGreedyTypes(automatic));
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "No FGT IDs in builder"), 1u);

    LookBuilder builder(true);
    Fill(builder, {{1, {{1, 10}}}});
    GreedyBehaviour perFixture = Behaviour(3);
    // Per fixture is the form the builder already has, so the call ends before any lookup is
    // built, as the count of 0 below confirms.
    EXPECT_FALSE(builder.ConvertToGreedyTypes(perFixture));
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "Per-fixture behavior requested"), 1u);
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "Building fixture lookups"), 0u);

    // A fixture the show lacks and a group: no lookup at all.
    LookBuilder unknown(true);
    // Neither target has a type to look up: the show has no fixture 40, and a group is not a
    // fixture. With an empty lookup nothing is erased, so both nodes remain.
    Fill(unknown, {{40, {{1, 10}}}, {group3, {{1, 10}}}});
    EXPECT_FALSE(unknown.ConvertToGreedyTypes(automatic));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Fixture object not found for ID 40"), 1u);
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Skipping non-fixture FGT ID " + std::to_string(group3)), 1u);
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "Lookup is empty, noting to convert"), 1u);
    EXPECT_EQ(Nodes(unknown).size(), 2u);
}

// A group has no fixture type and is carried as type id 65535. Once a collapse goes ahead, its
// node is dropped and its values are not merged.
TEST_F(LookBuilderGreedyTest, AGroupNodeIsErasedInBothCollapses)
{
    std::vector<Programming> const programming{{1, {{1, 10}}}, {group3, {{1, 10}}}};
    {
        LookBuilder builder(true);
        Fill(builder, programming);
        GreedyBehaviour perType = Behaviour(2);
        EXPECT_TRUE(builder.ConvertToGreedyTypes(perType));
        EXPECT_EQ(Nodes(builder), (std::vector<Node>{{TypeId(5), {{1, 10}}}}));
        EXPECT_EQ(m_log->Count(Os::Log::Warning, "Invalid type id 65535, erasing"), 1u);
        EXPECT_EQ(m_log->Count(Os::Log::Information, "Attempting collapse to Per-Type3 existing types"), 1u);
        EXPECT_EQ(m_log->Count(Os::Log::Debug, "Converting type 5 to greedy"), 1u);
    }
    // The second half compares the complete list of lines, so those of the first half must go.
    m_log->Clear();
    {
        LookBuilder builder(true);
        Fill(builder, programming);
        GreedyBehaviour global = Behaviour(1);
        EXPECT_TRUE(builder.ConvertToGreedyTypes(global));
        EXPECT_EQ(Nodes(builder), (std::vector<Node>{{allTypes, {{1, 10}}}}));
        // Node index 0 is fixture 1 and index 1 is the group, which is why the missing lookup is
        // reported for index 1. The first six lines are the cost of a type's first fixture with
        // one function.
        std::vector<std::string> const expected{
            "Building fixture lookups",
            "Creating new entry for type id 5, lookup index 0",
            "Setting 1st funcId lookup",
            "Setting node for funcId 1",
            "Setting last lookups",
            "Saving index 0 for typeId 5",
            "Skipping non-fixture FGT ID " + std::to_string(group3),
            "Attempting collapse to Global",
            "Converting fgtId 1 to All Types",
            "Converting lkel with funcId 1",
            "No lookup for type ID 65535 (fgt index 1)",
            "Erasing all nodes except all types",
        };
        EXPECT_EQ(Texts(), expected);
    }
}

TEST_F(LookBuilderGreedyTest, FixturesOfATypeAreComparedWithTheFirst)
{
    LookBuilder builder(true);
    Fill(builder, {{1, {{1, 10}}}, {2, {{1, 10}}}, {3, {{1, 10}, {2, 5}}}});
    GreedyBehaviour perType = Behaviour(2);
    EXPECT_TRUE(builder.ConvertToGreedyTypes(perType));
    std::vector<std::string> const texts = Texts();
    // Skips the six lines for fixture 1, which creates the entry for type 5. The next eleven are
    // four for fixture 2, six for fixture 3 and the start of the collapse.
    std::vector<std::string> const comparison(texts.begin() + 6, texts.begin() + 17);
    // Fixture 3 matches on function 1 and then brings function 2, which fixture 1 lacks. That
    // settles the type: its values count as different even though no shared function disagrees.
    EXPECT_EQ(comparison,
              (std::vector<std::string>{"Checking existing entry for type id 5, lookup index 0", "Next funcId 1",
                                        "Found existing function data, checking value", "Found match",
                                        "Checking existing entry for type id 5, lookup index 0", "Next funcId 1",
                                        "Found existing function data, checking value", "Found match", "Next funcId 2",
                                        "New function for this type, cannot collapse",
                                        "Attempting collapse to Per-Type3 existing types"}));
    // Type 5 differs, so all three stay per fixture.
    EXPECT_EQ(Nodes(builder).size(), 3u);
    // Reported once for each of the three fixtures, since the collapse walks the nodes and not the
    // types.
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "Type 5 has different values"), 3u);
}

} // namespace
