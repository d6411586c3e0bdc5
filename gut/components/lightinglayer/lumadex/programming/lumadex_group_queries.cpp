// The fixture questions asked of a whole group, answered from the fixtures
// of its resolved selection.

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"

namespace Lumadex {

namespace {

// The group's fixtures in ascending id, each looked up with the throwing
// action as it is reached.
class GroupFixtures {
public:
    // Resolving happens here, once, and the walks below all read the handle kept from it.
    explicit GroupFixtures(unsigned int groupId) : m_selection(GroupBody::GetResolvedSelection(groupId)) {}

    template <class Visit>
    void ForEach(Visit visit) const
    {
        // An element that names no fixture is skipped without ending the walk; a visit that
        // returns false ends it. The reference made by Get lasts until the visit returns, so a
        // visitor must not keep the fixture's address.
        for (SelEl const& element : m_selection->GetPack())
            if (element.GetFixField() != SelEl::NoFixture && !visit(*Get(element)))
                return;
    }
    // The lowest fixture; empty for an empty group.
    Comm::ConstObjectRef<Fixture> First() const
    {
        // Leading elements without a fixture are passed over, so a selection made up of nothing
        // else counts as empty.
        for (SelEl const& element : m_selection->GetPack())
            if (element.GetFixField() != SelEl::NoFixture)
                return Get(element);
        return {};
    }

private:
    static Comm::ConstObjectRef<Fixture> Get(SelEl const& element)
    {
        // The array pointer is null while no show is set, and that has to raise an error before it
        // is dereferenced.
        if (!Fixture::parray)
            throw qor::invalid(L"Fixture array not set");
        return Comm::ConstObjectRef<Fixture>(Fixture::parray->GetObject(element.GetFixField(), throw_on));
    }

    // Held for the object's life, so the pack stays valid while it is walked.
    ResSelectionHandle const m_selection;
};

// A fixture without the function, which answers for an empty group.
Fixture const& NoFixture()
{
    // One shared, default-constructed fixture, so that a reference to it can be returned at no
    // cost per call.
    static Fixture const none;
    return none;
}

// The first fixture's answer.
template <class Ask>
auto AskFirst(unsigned int groupId, Ask ask)
{
    // The GroupFixtures object ends with this line, but the fixture stays held by its own
    // reference while the question is asked.
    Comm::ConstObjectRef<Fixture> const first = GroupFixtures(groupId).First();
    return ask(first ? *first : NoFixture());
}

// Every fixture's answer, in order.
template <class Ask>
void AskEach(unsigned int groupId, Ask ask)
{
    // The constant true keeps the walk going to the last fixture, whatever the question finds.
    GroupFixtures(groupId).ForEach([&ask](Fixture const& fixture) {
        ask(fixture);
        return true;
    });
}

} // namespace

std::set<unsigned int> const& Group::CheckMutexFuncs(unsigned int) const
{
    // The result is returned by reference, so the empty set has to outlive the call.
    static std::set<unsigned int> const none;
    return none;
}

std::set<unsigned int> const& Group::CheckUnmutexFuncs(unsigned int) const
{
    static std::set<unsigned int> const none;
    return none;
}

bool Group::CheckFeatureExists(unsigned int feature, unsigned int funcId, unsigned int groupId) const
{
    bool exists = false;
    GroupFixtures(groupId).ForEach([&](Fixture const& fixture) {
        // A fixture without the function leaves the answer at false. The size is tested before
        // indexing, as parameters can have different numbers of features: with 3 of them, feature
        // 3 is already out of range.
        if (Comm::ConstObjectRef<Parameter> const parameter = fixture.FuncId2Param(funcId))
            exists =
                feature < parameter->paramFeatures.size() && !parameter->paramFeatures[feature].paramRanges.empty();
        // The first fixture that has the feature settles the answer and ends the walk.
        return !exists;
    });
    return exists;
}

bool Group::CorrectInvalidCombo(unsigned int funcId, unsigned int feature, unitval newValue, unitval oldValue,
                                SettingComboList& list, unsigned int groupId) const
{
    // The list is filled by the first fixture alone; the others are not asked and may differ.
    return AskFirst(groupId, [&](Fixture const& fixture) {
        return fixture.CorrectInvalidCombo(funcId, feature, newValue, oldValue, list);
    });
}

void Group::GetInvalidComboFuncs(unsigned int funcId, unsigned int feature, unitval value, SettingComboList& list,
                                 unsigned int groupId) const
{
    AskFirst(groupId, [&](Fixture const& fixture) { fixture.GetInvalidComboFuncs(funcId, feature, value, list); });
}

void Group::WrapFeature(unsigned int funcId, unsigned int feature, unitval overshoot, bool upward, unitval& out,
                        unsigned int groupId) const
{
    AskFirst(groupId, [&](Fixture const& fixture) { fixture.WrapFeature(funcId, feature, overshoot, upward, out); });
}

void Group::BumpFeatureValue(unsigned int funcId, unsigned int feature, unitval& value, bool forward,
                             unsigned int groupId) const
{
    AskFirst(groupId, [&](Fixture const& fixture) { fixture.BumpFeatureValue(funcId, feature, value, forward); });
}

void Group::GetAvailableContinuousFeatures(unsigned int funcId, std::set<unsigned int>& features,
                                           unsigned int groupId) const
{
    AskEach(groupId, [&](Fixture const& fixture) { fixture.GetAvailableContinuousFeatures(funcId, features); });
}

void Group::GetAvailableDiscreteFeatures(unsigned int funcId, std::set<unsigned int>& features,
                                         unsigned int groupId) const
{
    AskEach(groupId, [&](Fixture const& fixture) { fixture.GetAvailableDiscreteFeatures(funcId, features); });
}

void Group::GetAvailableUnaryFeatures(unsigned int funcId, std::set<unsigned int>& features, unsigned int groupId) const
{
    AskEach(groupId, [&](Fixture const& fixture) { fixture.GetAvailableUnaryFeatures(funcId, features); });
}

void Group::GetAvailableDiscreteFeatureSettings(unsigned int funcId, unsigned int feature,
                                                qor::vector<UnitValue>& settings, unsigned int groupId) const
{
    // The same vector goes to each fixture in turn, so what earlier ones added is still in it when
    // the next is asked.
    AskEach(groupId,
            [&](Fixture const& fixture) { fixture.GetAvailableDiscreteFeatureSettings(funcId, feature, settings); });
}

unsigned int Group::GetParamFeatureDefaultVal(unsigned int groupId, unsigned int funcId, unsigned int feature) const
{
    return AskFirst(groupId,
                    [&](Fixture const& fixture) { return fixture.GetParamFeatureDefaultVal(funcId, feature); });
}

void Group::GetParamDefaultValue(unsigned int funcId, unsigned int groupId, unsigned int& feature,
                                 UnitValue& value) const
{
    // Each fixture writes straight into the caller's outputs, and the walk goes on while the
    // feature written is NoFeature. With defaults of none, 2 and 5, it stops at the second fixture
    // with 2.
    GroupFixtures(groupId).ForEach([&](Fixture const& fixture) {
        fixture.GetParamDefaultValue(funcId, feature, value);
        return feature == Parameter::NoFeature;
    });
}

unsigned int Group::GetParamDefaultFeatureId(unsigned int funcId, unsigned int groupId) const
{
    // Stays the answer for an empty group, unlike in GetParamDefaultValue, where the caller's own
    // value stays.
    unsigned int feature = Parameter::NoFeature;
    GroupFixtures(groupId).ForEach([&](Fixture const& fixture) {
        feature = fixture.GetParamDefaultFeatureId(funcId);
        return feature == Parameter::NoFeature;
    });
    return feature;
}

bool Group::CalculateValueInRange(unsigned int funcId, unsigned int feature, unitval const& value, unitval& result,
                                  bool& atMin, bool& atMax, bool& wrapped, unsigned int groupId) const
{
    // Checked up front, so the error comes even for a group that has no fixtures.
    if (!Function::parray || !Parameter::parray)
        throw qor::invalid(L"Show arrays not set");
    Comm::ConstObjectRef<Function> const function(Function::parray->GetObject(funcId, throw_on));
    // Nearness means nothing between discrete settings. This returns before any output is written,
    // so on false the caller must not read them.
    if (function->IsFeatureDiscrete(feature, *Database::Get()))
        return false;
    // These starting values are also the result when no fixture has the feature. They let a real
    // answer of 0xFFFF for the value 0 through as well: its distance ties with the start, its
    // value matches, and ANDing with true takes over its flags.
    unitval bestDistance = 0xFFFF;
    unitval bestValue = 0xFFFF;
    bool bestAtMin = true;
    bool bestAtMax = true;
    GroupFixtures(groupId).ForEach([&](Fixture const& fixture) {
        unsigned int const parameterId = fixture.FuncId2ParamId(funcId);
        // Returning true here only skips this fixture; the walk goes on.
        if (parameterId == Fixture::NoParameter)
            return true;
        Comm::ConstObjectRef<Parameter> const parameter(Parameter::parray->GetObject(parameterId, throw_on));
        if (feature >= parameter->paramFeatures.size() || parameter->paramFeatures[feature].paramRanges.empty())
            return true;
        // Fresh for each fixture, so that no answer carries over from the one before.
        unitval fixtureResult = 0;
        bool fixtureAtMin = true;
        bool fixtureAtMax = true;
        fixture.CalculateValueInRange(funcId, feature, value, fixtureResult, fixtureAtMin, fixtureAtMax, wrapped);
        // Subtracts the smaller from the larger, so the distance cannot go below zero.
        unitval const distance = fixtureResult > value ? fixtureResult - value : value - fixtureResult;
        // Strictly less, so the first of equally near results is kept. For the value 100 and the
        // answers 90, 110 and 90, the first 90 wins at distance 10, the 110 is ignored as a
        // different value, and the second 90 only has its flags ANDed in.
        if (distance < bestDistance) {
            bestDistance = distance;
            bestValue = fixtureResult;
            bestAtMin = fixtureAtMin;
            bestAtMax = fixtureAtMax;
        } else if (distance == bestDistance && fixtureResult == bestValue) {
            // The group is at a limit only if each fixture that gives this value is; one that can
            // still move clears the flag.
            bestAtMin = bestAtMin && fixtureAtMin;
            bestAtMax = bestAtMax && fixtureAtMax;
        }
        return true;
    });
    // The outputs are written after the walk, so an error thrown during it leaves result and the
    // two limit flags as the caller had them.
    result = bestValue;
    atMin = bestAtMin;
    atMax = bestAtMax;
    return true;
}

} // namespace Lumadex
