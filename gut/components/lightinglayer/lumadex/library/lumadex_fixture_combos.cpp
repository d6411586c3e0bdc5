// The settings of a fixture's functions that its type cannot take together,
// their correction on the caller's list, and the exclusive functions.

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"

#include <vector>

namespace Lumadex {

namespace {

// GetInvalidCombos never looks at this unit; only ApplyDefaultBumpRule does, to choose between
// stepping a value and resetting it to the default.
constexpr unsigned int colour_slot_unit = 13;

// A linear scan that returns a pointer into the list itself, so callers change the entry in place
// and must not hold the pointer across a change to the list. The return type follows the argument:
// a const list, as in ComboMatches, gives a pointer to const, and a plain list gives a writable
// one, as the two Apply methods need. With duplicate ids the first entry wins.
template <class List>
auto FindEntry(List& list, unsigned int funcId) -> decltype(&*list.begin())
{
    for (auto& entry : list)
        if (entry.funcId == funcId)
            return &entry;
    return nullptr;
}

} // namespace

// Collects the combinations that this setting of funcId takes part in. The two vectors grow in
// step, so when both start empty escapes[k] belongs to combos[k], and a null there means no escape
// is given. The pointers lead into the object that body refers to, so the caller has to keep body
// for as long as it uses them.
void Fixture::GetInvalidCombos(Comm::ObjectId funcId, unsigned int feature, unitval value,
                               qor::vector<SettingCombo const*>& combos, qor::vector<SettingCombo const*>& escapes,
                               Comm::ConstObjectRef<TypeBody>& body) const
{
    if (FuncId(funcId).GetStatus() & FUNC_NOT_CARRIED)
        return;
    Comm::ConstObjectRef<Parameter> const parameter = FuncId2Param(funcId);
    if (!parameter || feature >= parameter->paramFeatures.size())
        return;
    ParamFeature const& found = parameter->paramFeatures[feature];
    // The value only serves to pick a range; from here on settings are compared by range id. A
    // value in no range, or in a range without the flag, ends the call before the type body is
    // fetched.
    unsigned int const range = found.Val2RangeId(value).id;
    if (range == ParamFeature::NoValue || !found.paramRanges[range].isInInvalidCombo)
        return;
    if (!TypeBody::parray)
        return;
    body = Comm::ConstObjectRef<TypeBody>(TypeBody::parray->GetObject(typeId, throw_off));
    if (!body)
        return;
    std::size_t const before = combos.size();
    SettingComboVec const& invalid = body->invalidSettingComboVec;
    SettingComboVec const& escape = body->escapeComboVec;
    // A setting hits when function, feature and range agree, with AnyRange taking whichever range
    // the value fell into.
    for (unsigned int k = 0; k < invalid.size(); ++k)
        for (SettingComboEl const& setting : invalid[k])
            if (setting.funcId == funcId && setting.featureId.id == feature &&
                (setting.paramRangeId.id == range || setting.paramRangeId.id == SettingComboEl::AnyRange)) {
                combos.push_back(&invalid[k]);
                // A type body whose escapes are fewer than its combinations
                // offers no way out of the rest.
                escapes.push_back(k < escape.size() ? &escape[k] : nullptr);
                // One hit is enough. Without the break, a combination that names the function
                // twice could be listed twice.
                break;
            }
    // Compared with the size at entry, because the caller's vector need not have been empty.
    if (combos.size() == before)
        OS_LOG(FixtureLogContext(), Os::Log::Error, "Range had invalidCombo flag set but was not in any combo");
}

// Lists the other functions that share an invalid combination with this setting. The new entries
// carry feature 0 and value 0 rather than current settings, so they need real ones before
// ComboMatches can judge them.
void Fixture::GetInvalidComboFuncs(unsigned int funcId, unsigned int feature, unitval value,
                                   SettingComboList& list) const
{
    qor::vector<SettingCombo const*> combos;
    qor::vector<SettingCombo const*> escapes;
    Comm::ConstObjectRef<TypeBody> body;
    GetInvalidCombos(funcId, feature, value, combos, escapes, body);
    // Combinations may share a function, and the set lets it into the list once. It starts empty,
    // so entries the list held before the call are not taken into account.
    std::set<unsigned int> appended;
    for (SettingCombo const* combo : combos)
        for (SettingComboEl const& setting : *combo)
            if (setting.funcId != funcId && appended.insert(setting.funcId).second)
                list.push_back(new SettingComboUnitVal(setting.funcId, 0, 0));
}

// True when the settings of all the other functions in the combination agree with the list. The
// function being changed is skipped, since GetInvalidCombos has already matched its new value. A
// function without an entry in the list gives false, so that combination counts as not in force.
bool Fixture::ComboMatches(SettingCombo const& combo, SettingComboList const& list, unsigned int funcId) const
{
    for (SettingComboEl const& setting : combo) {
        if (setting.funcId == funcId)
            continue;
        SettingComboUnitVal const* entry = FindEntry(list, setting.funcId);
        if (!entry) {
            OS_LOG(FixtureLogContext(), Os::Log::Error, "Invalid combo entry not found in type's function list");
            return false;
        }
        if (entry->featureId != setting.featureId.id)
            return false;
        if (setting.paramRangeId.id != SettingComboEl::AnyRange &&
            Unitval2RangeId(entry->funcId, entry->featureId, entry->value) != setting.paramRangeId.id)
            return false;
    }
    return true;
}

// Writes the escape's settings into the list, except the one for funcId. An escape that names
// funcId alone sets nothing and returns false, which sends CorrectInvalidCombo on to the default
// rule. A false return part way through leaves the earlier entries changed, so the list handed in
// has to be a working copy.
bool Fixture::ApplyEscapeVals(SettingCombo const& escape, SettingComboList& list, unsigned int funcId) const
{
    bool set = false;
    for (SettingComboEl const& setting : escape) {
        if (setting.funcId == funcId)
            continue;
        SettingComboUnitVal* entry = FindEntry(list, setting.funcId);
        if (!entry) {
            OS_LOG(FixtureLogContext(), Os::Log::Critical, "No change value found for escape value");
            return false;
        }
        entry->featureId = setting.featureId.id;
        Comm::ConstObjectRef<Parameter> const parameter = FuncId2Param(setting.funcId);
        // Type data that names a feature or a range the parameter lacks is
        // taken as a missing parameter, not read past the end.
        if (!parameter || setting.featureId.id >= parameter->paramFeatures.size())
            return false;
        ParamFeature const& feature = parameter->paramFeatures[setting.featureId.id];
        unsigned int const range = setting.paramRangeId.id;
        // AnyRange names no range whose start could be used, so the feature's default is taken. A
        // named range gives its low end: 20 to 40 sets 20.
        if (range == SettingComboEl::AnyRange)
            entry->value = feature.defaultVal.data;
        else if (range < feature.paramRanges.size())
            entry->value = feature.paramRanges[range].Low();
        else
            return false;
        entry->changed = true;
        set = true;
    }
    return set;
}

// Tries to break the combination by changing a single function, the first one in the combination's
// order that can be moved, and returns at once after that change. False means that no setting
// offered a change, or that an entry or function was not found.
bool Fixture::ApplyDefaultBumpRule(SettingCombo const& combo, SettingComboList& list, unsigned int funcId,
                                   bool forward) const
{
    for (SettingComboEl const& setting : combo) {
        if (setting.funcId == funcId)
            continue;
        SettingComboUnitVal* entry = FindEntry(list, setting.funcId);
        if (!entry) {
            OS_LOG(FixtureLogContext(), Os::Log::Error, "No value found for setting");
            return false;
        }
        Comm::ConstObjectRef<Function> const function = FindObject<Function>(Function::parray.get(), setting.funcId);
        if (!function)
            return false;
        // Features of this unit are stepped in the direction the triggering value moved; the
        // others go back to the function's default below.
        if (function->FindFeature(setting.featureId.id).GetUnitId() == colour_slot_unit) {
            BumpFeatureValue(setting.funcId, setting.featureId.id, entry->value, forward);
            entry->changed = true;
            return true;
        }
        unsigned int const defaultFeature = function->defaultFeature.id;
        unitval const defaultValue = function->FindFeature(defaultFeature).defaultValue.data;
        if (!CheckFeatureExists(defaultFeature, setting.funcId))
            continue;
        // An entry already in the range of the default is passed over, because resetting it would
        // not change its range id. With a range of 0 to 10 and a default of 5, a present value of
        // 7 stays and the next setting is tried.
        if (defaultFeature != entry->featureId || Unitval2RangeId(setting.funcId, defaultFeature, defaultValue) !=
                                                      Unitval2RangeId(setting.funcId, entry->featureId, entry->value)) {
            entry->featureId = defaultFeature;
            entry->value = defaultValue;
            entry->changed = true;
            return true;
        }
    }
    return false;
}

// Repairs the first combination still in force, by its escape or else by the default rule, then
// checks all of them again, since one repair can bring another combination into force. The
// combinations are gathered once, as funcId and its new value stay fixed. When false is returned,
// the caller's list is as it was.
bool Fixture::CorrectInvalidCombo(unsigned int funcId, unsigned int feature, unitval newValue, unitval oldValue,
                                  SettingComboList& list) const
{
    SettingComboList working;
    qor::append_copies(working, list);
    qor::vector<SettingCombo const*> combos;
    qor::vector<SettingCombo const*> escapes;
    Comm::ConstObjectRef<TypeBody> body;
    GetInvalidCombos(funcId, feature, newValue, combos, escapes, body);
    // Escapes that lead back into a combination would loop for ever: each
    // pass changes one entry, so more passes than entries of every
    // combination cannot end in a list without one.
    std::size_t const bound = combos.size() * working.size() + 1;
    for (std::size_t pass = 0;; ++pass) {
        std::size_t k = 0;
        while (k < combos.size() && !ComboMatches(*combos[k], working, funcId))
            ++k;
        if (k == combos.size())
            break;
        // With 2 combinations and 3 entries the bound is 7: passes 0 to 6 may repair, and pass 7
        // gives up if a combination still matches. Equal old and new values count as a backward
        // step.
        bool const fixed = pass < bound && ((escapes[k] && ApplyEscapeVals(*escapes[k], working, funcId)) ||
                                            ApplyDefaultBumpRule(*combos[k], working, funcId, newValue > oldValue));
        if (!fixed) {
            OS_LOG(FixtureLogContext(), Os::Log::Warning, "Couldn't fix invalid combo using escape values");
            return false;
        }
    }
    list.clear();
    qor::append_copies(list, working);
    return true;
}

namespace {

// The functions of the fixture's parameters whose position is set in the
// bits of the function's parameter, asked for with the throwing action. A
// function the fixture lacks has none: it is not asked of the parameter
// array under the invalid id.
std::set<unsigned int> FunctionsAt(Fixture const& fixture, unsigned int funcId, qor::bitvec Parameter::*bits)
{
    unsigned int const id = fixture.FuncId2ParamId(funcId);
    if (id == Fixture::NoParameter)
        return {};
    if (!Parameter::parray)
        throw qor::invalid(L"Parameter array not set");
    // Bit i belongs to sharedParamIds[i], so bits 0 and 2 give the functions of the first and
    // third shared parameter. Fixture::Create fills that vector in the order of the type body's
    // ownedParamIds; reordering it would tie the bits to other functions.
    Comm::ConstObjectRef<Parameter> const parameter(Parameter::parray->GetObject(id, throw_on));
    std::set<unsigned int> functions;
    for (unsigned int i = 0; i < fixture.sharedParamIds.size(); ++i)
        if (((*parameter).*bits).test(i))
            functions.insert(fixture.sharedParamIds[i].funcId);
    return functions;
}

} // namespace

std::set<unsigned int> Fixture::CheckMutexFuncs(unsigned int funcId) const
{
    return FunctionsAt(*this, funcId, &Parameter::mutexParams);
}

std::set<unsigned int> Fixture::CheckUnmutexFuncs(unsigned int funcId) const
{
    return FunctionsAt(*this, funcId, &Parameter::unmutexParams);
}

} // namespace Lumadex
