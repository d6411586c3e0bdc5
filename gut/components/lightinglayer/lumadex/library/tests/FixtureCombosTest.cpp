/*
 * Checks how a fixture moves the settings of other functions out of combinations that a newly
 * chosen setting would make invalid. The test class builds a show with three functions; each test
 * adds the type bodies it needs, opens the show and then makes fixtures from it. Settings start as
 * a plain vector, Fill turns them into the library's list, the fixture method works on that list,
 * and Entries turns it back into a vector to compare. The log recorder tells apart refusals that
 * the return value alone does not.
 */
#include "lightinglayer/lumadex/library/lumadex_fixture.h"

#include "testsupport/lumadex/FeatureShow.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <vector>

namespace {

using Lumadex::Fixture;
using Lumadex::SettingCombo;
using Lumadex::SettingComboEl;
using Lumadex::SettingComboList;
using Lumadex::SettingComboUnitVal;

constexpr unsigned int any = SettingComboEl::AnyRange;
// The function being set, with ranges 0 to 99 (in no combination), 100 to
// 199 and 200 to 299; a colour-slot function; a prism whose default is
// feature 0 at 0.
constexpr unsigned int gobo = 31;
constexpr unsigned int colour = 7;
constexpr unsigned int prism = 8;

struct Setting {
    unsigned int function;
    unsigned int feature;
    unsigned int range;
};

// Combo({}) gives an empty combination, which serves as an escape that names nothing and as a
// combination that matches without naming a setting.
SettingCombo Combo(std::initializer_list<Setting> settings)
{
    SettingCombo combo;
    for (Setting const& s : settings) {
        SettingComboEl element;
        element.funcId = s.function;
        element.featureId.id = s.feature;
        element.paramRangeId.id = s.range;
        combo.push_back(element);
    }
    return combo;
}

// A plain copy of one list entry. The comparison takes in the changed flag, so an entry flagged
// without a new value would still fail a test; rows that leave the flag out expect false.
struct FixtureCombosEntry {
    unsigned int function;
    unsigned int feature;
    unsigned int value;
    bool changed = false;

    bool operator==(FixtureCombosEntry const&) const = default;
};

// The list holds nothing else: a list cannot be copied or moved.
void Fill(SettingComboList& list, std::vector<FixtureCombosEntry> const& entries)
{
    for (FixtureCombosEntry const& e : entries) {
        auto* entry = new SettingComboUnitVal(e.function, e.feature, e.value);
        entry->changed = e.changed;
        list.push_back(entry);
    }
}

std::vector<FixtureCombosEntry> Entries(SettingComboList const& list)
{
    std::vector<FixtureCombosEntry> entries;
    for (SettingComboUnitVal const& e : list)
        entries.push_back({e.funcId, e.featureId, e.value, e.changed});
    return entries;
}

// gtest finds this by argument-dependent lookup and uses it to print readable entries when two
// vectors differ.
std::ostream& operator<<(std::ostream& out, FixtureCombosEntry const& e)
{
    return out << "{" << e.function << " " << e.feature << " " << e.value << (e.changed ? " changed}" : "}");
}

// Type n's body holds the combinations and escapes of case n.
class FixtureCombosTest : public ::testing::Test {
protected:
    FixtureCombosTest()
    {
        m_show.AddFunction(gobo, {0});
        // 13 is the unit of the feature, the same as in AddParameter below, and not its index:
        // settings name this feature as 0.
        m_show.AddFunction(colour, {13});
        m_show.AddFunction(prism, {0, 0});
        Lumadex::Parameter& goboParam =
            m_show.AddParameter(100, gobo, {testsupport::Feature(0, {{0, 99}, {100, 199, true}, {200, 299, true}})});
        // One bit for each parameter in the order of FixtureOf: bit 0 is gobo, bit 1 colour, bit 2
        // prism. Reordering that list would make these bits name other functions.
        goboParam.mutexParams.init(3, false);
        goboParam.mutexParams.set(1);
        goboParam.unmutexParams.init(3, false);
        goboParam.unmutexParams.set(2);
        m_show.AddParameter(107, colour, {testsupport::Feature(13, {{0, 9}, {10, 19}, {20, 29}})});
        m_show.AddParameter(
            108, prism,
            {testsupport::Feature(0, {{0, 49}, {50, 99}}), testsupport::Feature(0, {{0, 9}, {10, 19}, {20, 29}})});
    }

    void AddType(unsigned int type, std::initializer_list<SettingCombo> combos,
                 std::initializer_list<SettingCombo> escapes)
    {
        // Escape i belongs to combination i, so the two lists are given in the same order, with an
        // empty Combo where no escape is named.
        Lumadex::TypeBody& body = m_show.AddTypeBody(type);
        for (SettingCombo const& combo : combos)
            body.invalidSettingComboVec.push_back(combo);
        for (SettingCombo const& escape : escapes)
            body.escapeComboVec.push_back(escape);
    }

    std::unique_ptr<Fixture> FixtureOf(unsigned int type)
    {
        return std::unique_ptr<Fixture>(
            testsupport::FeatureShow::MakeFixture(type, {{100, gobo}, {107, colour}, {108, prism}}));
    }

    testsupport::FeatureShow m_show;
    testsupport::ScopedLogRecorder m_log;
};

TEST_F(FixtureCombosTest, CorrectionsMoveTheOtherFunctionsOutOfTheCombination)
{
    // Gobo 150 and prism 60 both lie in range 1, so the combination holds. The escape leaves the
    // range open, which sends the prism to its default, 0.
    AddType(1, {Combo({{gobo, 0, 1}, {prism, 0, 1}})}, {Combo({{prism, 0, any}})});
    // Gobo 250 is in range 2. The escape names range 2 of prism feature 1, 20 to 29, so the prism
    // changes feature as well and lands on 20.
    AddType(2, {Combo({{gobo, 0, 2}, {prism, 0, 1}})}, {Combo({{prism, 1, 2}})});
    // An escape that names only the function being set leaves the default rule.
    AddType(3, {Combo({{gobo, 0, 1}, {colour, 0, 1}})}, {Combo({{gobo, 0, 0}})});
    // The open range catches prism feature 1 at 15. As the escape is empty, the default rule
    // applies, and the prism, which is no colour slot, returns to feature 0 at 0.
    AddType(4, {Combo({{gobo, 0, 1}, {prism, 1, any}})}, {Combo({})});
    m_show.Open();

    // The old value decides the direction of a colour slot: from 0 to 150 is an increase, so 15
    // steps to the start of range 2, 20; from 160 to 150 is a decrease, so it steps to the start
    // of range 0, 0.
    struct Case {
        char const* what;
        unsigned int type;
        unsigned int newValue;
        unsigned int oldValue;
        std::vector<FixtureCombosEntry> before;
        std::vector<FixtureCombosEntry> after;
    } const cases[] = {
        {"escape to the default value",
         1,
         150,
         0,
         {{prism, 0, 60}, {colour, 0, 3}},
         {{prism, 0, 0, true}, {colour, 0, 3}}},
        {"escape to the start of range 2", 2, 250, 0, {{prism, 0, 60}}, {{prism, 1, 20, true}}},
        {"a colour slot steps forward", 3, 150, 0, {{colour, 0, 15}}, {{colour, 0, 20, true}}},
        {"a colour slot steps back", 3, 150, 160, {{colour, 0, 15}}, {{colour, 0, 0, true}}},
        {"another function goes to its default", 4, 150, 0, {{prism, 1, 15}}, {{prism, 0, 0, true}}},
        {"a combination that does not hold", 1, 150, 0, {{prism, 0, 10, true}}, {{prism, 0, 10, true}}},
        {"a range in no combination", 1, 50, 0, {{prism, 0, 60, true}}, {{prism, 0, 60, true}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Fixture> const fixture = FixtureOf(c.type);
        SettingComboList list;
        Fill(list, c.before);
        // True also covers the case where nothing needs correcting: in the last two rows an entry
        // that came in flagged keeps its flag and value.
        EXPECT_TRUE(fixture->CorrectInvalidCombo(gobo, 0, c.newValue, c.oldValue, list));
        EXPECT_EQ(Entries(list), c.after);
    }
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Range had invalidCombo flag set but was not in any combo"), 0u);
}

TEST_F(FixtureCombosTest, AnUnfixableOrLoopingCombinationLeavesTheListAsItWas)
{
    // The prism is at its default already, and no escape leads anywhere.
    AddType(1, {Combo({{gobo, 0, 1}, {prism, 0, any}})}, {Combo({})});
    // Each escape leads into the other combination.
    AddType(2, {Combo({{gobo, 0, 1}, {prism, 0, 0}}), Combo({{gobo, 0, 1}, {prism, 0, 1}})},
            {Combo({{prism, 0, 1}}), Combo({{prism, 0, 0}})});
    m_show.Open();
    // In type 2 the prism at 0 meets the first combination and escapes to range 1, which meets the
    // second, whose escape leads back to range 0. The search has to notice this and give up.
    for (unsigned int type : {1u, 2u}) {
        SCOPED_TRACE(type);
        SettingComboList list;
        Fill(list, {{prism, 0, 0}});
        EXPECT_FALSE(FixtureOf(type)->CorrectInvalidCombo(gobo, 0, 150, 0, list));
        EXPECT_EQ(Entries(list), (std::vector<FixtureCombosEntry>{{prism, 0, 0}}));
    }
    // One warning for each of the two types, so the loop is reported once and not on each turn.
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "Couldn't fix invalid combo using escape values"), 2u);
}

TEST_F(FixtureCombosTest, TheOtherFunctionsOfTheCombinationsAreListedOnce)
{
    AddType(1, {Combo({{gobo, 0, 1}, {colour, 0, any}}), Combo({{gobo, 0, any}, {colour, 0, 2}, {prism, 0, 1}})},
            {Combo({}), Combo({})});
    // A range marked as in a combination that none holds.
    AddType(2, {}, {});
    m_show.Open();
    SettingComboList list;
    // An entry already in the list stays in front; the functions found follow it with feature 0
    // and value 0. Colour is in both combinations but is added once, and gobo, the function being
    // set, is left out.
    Fill(list, {{99, 0, 5}});
    FixtureOf(1)->GetInvalidComboFuncs(gobo, 0, 150, list);
    EXPECT_EQ(Entries(list), (std::vector<FixtureCombosEntry>{{99, 0, 5}, {colour, 0, 0}, {prism, 0, 0}}));

    SettingComboList none;
    // 50 is in an unflagged range and logs nothing; 150 on type 2 is flagged but in no
    // combination, which gives the single error counted below.
    FixtureOf(1)->GetInvalidComboFuncs(gobo, 0, 50, none);
    FixtureOf(2)->GetInvalidComboFuncs(gobo, 0, 150, none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Range had invalidCombo flag set but was not in any combo"), 1u);
}

TEST_F(FixtureCombosTest, EscapesAndMatchesCheckWhatTheTypeNames)
{
    m_show.Open();
    std::unique_ptr<Fixture> const fixture = FixtureOf(1);
    SettingComboList list;
    Fill(list, {{prism, 0, 60}});
    EXPECT_TRUE(fixture->ComboMatches(Combo({}), list, gobo));
    // The gobo has no entry in the list, yet the match succeeds, because the function being set is
    // skipped. Prism range 1 holds 60.
    EXPECT_TRUE(fixture->ComboMatches(Combo({{gobo, 0, 0}, {prism, 0, 1}}), list, gobo));
    // The entry is for prism feature 0, so feature 1 fails even with an open range. Colour has no
    // entry at all, which is what the error reports.
    EXPECT_FALSE(fixture->ComboMatches(Combo({{prism, 1, any}}), list, gobo));
    EXPECT_FALSE(fixture->ComboMatches(Combo({{colour, 0, any}}), list, gobo));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Invalid combo entry not found in type's function list"), 1u);
    EXPECT_FALSE(fixture->ApplyDefaultBumpRule(Combo({{colour, 0, any}}), list, gobo, true));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "No value found for setting"), 1u);

    // A range or a feature the parameter lacks is no escape, and is not read.
    EXPECT_FALSE(fixture->ApplyEscapeVals(Combo({{prism, 0, 9}}), list, gobo));
    EXPECT_FALSE(fixture->ApplyEscapeVals(Combo({{prism, 5, 0}}), list, gobo));
    EXPECT_FALSE(fixture->ApplyEscapeVals(Combo({{gobo, 0, 0}}), list, gobo));
    // Colour range 0 exists, but the list has no entry to write it to. The four refusals together
    // log one Critical line.
    EXPECT_FALSE(fixture->ApplyEscapeVals(Combo({{colour, 0, 0}}), list, gobo));
    EXPECT_EQ(m_log->Count(Os::Log::Critical, "No change value found for escape value"), 1u);
    EXPECT_FALSE(list.front().changed);
}

TEST_F(FixtureCombosTest, MutuallyExclusiveFunctionsByParameterPosition)
{
    m_show.Open();
    std::unique_ptr<Fixture> const fixture = FixtureOf(1);
    EXPECT_EQ(fixture->CheckMutexFuncs(gobo), (std::set<unsigned int>{colour}));
    EXPECT_EQ(fixture->CheckUnmutexFuncs(gobo), (std::set<unsigned int>{prism}));
    EXPECT_TRUE(fixture->CheckMutexFuncs(colour).empty());
    EXPECT_TRUE(fixture->CheckMutexFuncs(99).empty());
    EXPECT_TRUE(fixture->CheckUnmutexFuncs(99).empty());
    // Parameter 555 is not in the show, so resolving function 40 throws, whereas function 99,
    // which the fixture does not have, gives an empty set.
    std::unique_ptr<Fixture> const broken(testsupport::FeatureShow::MakeFixture(1, {{555, 40}}));
    EXPECT_ANY_THROW(broken->CheckMutexFuncs(40));
    EXPECT_ANY_THROW(broken->CheckUnmutexFuncs(40));
}

} // namespace
