// DMX driver generation: a driver for each parameter that keeps its own,
// with the parameters twined with it, and the rule of every output in every
// combination of their states.

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_meta_lookup.h"
#include "lightinglayer/lumadex/library/lumadex_meta_param_iterator.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "system/comm/database/comm_database.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <string>
#include <vector>

namespace Lumadex {

namespace {

qor::gstring DriverNumber(std::uint64_t value)
{
    return qor::gstring(std::to_wstring(value));
}

// Falls back to the bare index when no such record exists, so that building an error message
// cannot read past the records.
qor::gstring OutRecText(MetaType const& meta, unsigned short outRecIdx)
{
    return outRecIdx < meta.outRecs.size() ? meta.outRecs[outRecIdx].Display() : DriverNumber(outRecIdx);
}

// Whether some entry of the parameter on the out record names a function
// outside the driver: then the record is not this parameter's output.
bool RecordQualifiedOutside(MetaParam const& param, unsigned short outRecIdx, qor::vector<MetaParam> const& params,
                            bool& continuous)
{
    // Looks at all states of the parameter, since any one of them may hold the outside qualifier.
    // `continuous` gathers over the states and is complete only when the result is false; an early
    // return leaves it partly worked out.
    MetaParamIterator states(param);
    do {
        MetaParamRange const& range = states.CurrentRange();
        continuous = continuous || range.HasContinuousMetaDmxEntry(outRecIdx);
        for (MetaDmxEntry const& entry : range.metaDmxEntries)
            if (entry.outRecIdx == outRecIdx && !entry.qualifier.elements.empty() &&
                !entry.qualifier.AllElementsContainedInSet(params))
                return true;
    } while (states.Next());
    return false;
}

// The clash noted in one combination: the last one counts.
struct DriverClash {
    // Kept back instead of thrown at once, because a later entry may still declare the combination
    // disallowed, and then the clash no longer matters.
    bool noted = false;
    unsigned short outRecIdx = 0xFFFF;
    unsigned short oldValue = 0;
    unsigned short newValue = 0;
};

} // namespace

void MetaDmxDriver::CreateOutputs(qor::vector<MetaParam>& params)
{
    std::list<unsigned short> outputs;
    // Continuous outputs go before the output that was first when the
    // first of them came, or to the end when there was none.
    bool hasInsertionPoint = false;
    // A list iterator stays valid while other elements are inserted, which a vector's would not.
    // With fixed 3, continuous 5, continuous 6 and fixed 7 arriving in turn, the point stays at 3
    // and the order becomes 5, 6, 3, 7.
    std::list<unsigned short>::iterator insertionPoint;
    for (MetaParam const& param : params)
        for (unsigned short outRecIdx : param.outRecIdxs) {
            // A record shared by several parameters is listed once, placed by the first parameter
            // that accepts it. One refused for an earlier parameter can still come in through a
            // later one.
            if (std::find(outputs.begin(), outputs.end(), outRecIdx) != outputs.end())
                continue;
            bool continuous = false;
            if (RecordQualifiedOutside(param, outRecIdx, params, continuous))
                continue;
            if (!continuous) {
                outputs.push_back(outRecIdx);
                continue;
            }
            if (!hasInsertionPoint) {
                hasInsertionPoint = true;
                insertionPoint = outputs.begin();
            }
            outputs.insert(insertionPoint, outRecIdx);
        }
    // Create relies on at least one output: it writes to the first generator of each block.
    // `params` must not be empty, as the message names its first function.
    if (outputs.empty())
        throw qor::exception(
            MetaErrorText(L"No dmx channels for Function %1\n", {MetaFunction(params[0].funcId)->name}));
    driverOutRecs.assign(outputs.begin(), outputs.end());
}

void MetaDmxDriver::Create(MetaType const& meta, qor::vector<MetaParam>& params)
{
    MultiMetaParamIterator combo(params);
    unsigned int const inputCount = params.size();
    if (inputCount > MaxInputs)
        throw qor::exception(
            MetaErrorText(L"Error - the DMX driver of functions %1 has %2 inputs, more than %3\n",
                          {combo.InputParamsString(), DriverNumber(inputCount), DriverNumber(MaxInputs)}));
    // The product is bounded as it grows, so that it never overflows.
    std::uint64_t combinations = 1;
    for (unsigned int i = 0; i < inputCount; ++i) {
        // The factor is the product of the range counts before this parameter: counts of 3, 4 and
        // 2 give factors 1, 3 and 12, and 24 combinations in all.
        driverInputs.emplace_back(static_cast<std::uint16_t>(params[i].funcId),
                                  static_cast<std::uint32_t>(combinations));
        combinations *= combo.Iterator(i).TotalRanges();
        if (combinations > MaxGenerators)
            break;
    }
    // Past the limit the outputs are not worked out at all; outputCount is then 0 and the first
    // half of the test below does the throwing.
    if (combinations <= MaxGenerators)
        CreateOutputs(params);
    std::uint64_t const outputCount = driverOutRecs.size();
    // Both counts matter: 200000 combinations pass by themselves, but with 6 outputs they need
    // 1200000 generators and are refused. The casts to 32 bits below rely on this bound.
    if (combinations > MaxGenerators || combinations * outputCount > MaxGenerators)
        throw qor::exception(
            MetaErrorText(L"Error - the DMX driver of functions %1 needs more than %2 DMX generators\n",
                          {combo.InputParamsString(), DriverNumber(MaxGenerators)}));
    unsigned int const m = static_cast<unsigned int>(outputCount);
    unsigned int const total = static_cast<unsigned int>(combinations * outputCount);
    metaGenerators.resize_capacity(total, MetaDmxGenerator(), total, false);
    std::vector<unsigned short> const outputs(driverOutRecs.begin(), driverOutRecs.end());

    Comm::Database const& database = *Database::Get();
    std::uint64_t index = 0;
    do {
        // Blocks follow one another in the order in which combo.Next() visits the combinations.
        // They agree with the stored factors only as long as the first parameter, with factor 1,
        // moves fastest.
        std::uint64_t const blockStart = index * m;
        Trap(blockStart + m - 1 >= metaGenerators.size());
        MetaDmxGenerator* const block = &metaGenerators[static_cast<unsigned int>(blockStart)];
        block[0].comboText = combo.CurrentComboString();
        DriverClash clash;
        bool invalidCombo = false;
        for (unsigned int i = 0; i < inputCount; ++i) {
            MetaParamIterator const& state = combo.Iterator(i);
            for (MetaDmxEntry const& entry : state.CurrentRange().metaDmxEntries) {
                if (entry.flags & MetaDmxEntry::Reverse)
                    continue;
                // The containment test comes first, so that SatisfiesCombo is asked only about
                // functions that belong to this driver.
                if (!entry.qualifier.elements.empty() &&
                    !(entry.qualifier.AllElementsContainedInSet(params) && entry.qualifier.SatisfiesCombo(combo)))
                    continue;
                bool const disallowed = entry.flags & MetaDmxEntry::Disallowed;
                // A disallowed entry is applied to every output whatever record it names, so it
                // leaves the whole block asserted and the check for missing values below cannot
                // fail for it.
                for (unsigned int k = 0; k < m; ++k) {
                    if (!disallowed && entry.outRecIdx != outputs[k])
                        continue;
                    MetaDmxGenerator& g = block[k];
                    invalidCombo = invalidCombo || disallowed;
                    // The output counts as dealt with although it gets no value, which keeps it
                    // from being reported as not asserted.
                    if (entry.flags & MetaDmxEntry::NonAsserting) {
                        g.isNoValue = true;
                        g.isAsserted = true;
                    } else if (g.isAsserted) {
                        // The first value stays. A second entry with the same base and range is no
                        // clash, so two parameters may both ask for a fixed 128.
                        MetaDmxGenerator fresh;
                        fresh.SetValues(entry.field1, entry.field2, i);
                        if (fresh.dmxBase != g.dmxBase || fresh.dmxRange != g.dmxRange)
                            clash = {true, outputs[k], static_cast<unsigned short>(g.dmxBase),
                                     static_cast<unsigned short>(fresh.dmxBase)};
                    } else {
                        if (entry.IsContinuous()) {
                            Comm::ConstObjectRef<Function> const function = MetaFunction(params[i].funcId);
                            unsigned int const featureId = state.CurrentFeature().genericFeatureId;
                            if (function->IsFeatureDiscrete(featureId, database))
                                throw qor::exception(
                                    MetaErrorText(L"Error - trying to assign continuous fraction "
                                                  L"from function %1, feature %2 which is discrete\n",
                                                  {function->name, function->FindFeature(featureId).name}));
                        }
                        // field2 can be passed as it is because FixedValue and Unset are the same
                        // number, so a fixed entry leaves the range and input unset. The input is
                        // the parameter's position in driver order.
                        g.SetValues(entry.field1, entry.field2, i);
                        g.isAsserted = true;
                    }
                }
            }
        }
        // One disallowed entry makes the combination invalid for all outputs, and any clash noted
        // in it is forgiven.
        if (invalidCombo) {
            for (unsigned int k = 0; k < m; ++k)
                block[k].isInvalidCombo = true;
        } else if (clash.noted) {
            throw qor::exception(
                MetaErrorText(L"Error - channel %1 has clashing values %2 and %3\nInputs: %4\nCombo:  %5\n",
                              {OutRecText(meta, clash.outRecIdx), DriverNumber(clash.oldValue),
                               DriverNumber(clash.newValue), combo.InputParamsString(), combo.CurrentComboString()}));
        }
        // Each output needs a rule in each combination, so a parameter range without an applicable
        // entry for a record shows up here unless another parameter covers it.
        for (unsigned int k = 0; k < m; ++k)
            if (!block[k].isAsserted)
                throw qor::exception(MetaErrorText(
                    L"Error - channel %1 was not asserted on for inputs %2, combo %3\n",
                    {OutRecText(meta, outputs[k]), combo.InputParamsString(), combo.CurrentComboString()}));
        ++index;
    } while (combo.Next());
}

void MetaType::CreateMetaDmxDrivers()
{
    for (MetaParam& param : metaParams) {
        if (param.hasNoOwnDriver)
            continue;
        // The id is the index the new driver is about to take, so it has to be read before the
        // push. It is also set before the parameter is copied, so the copy in `served` carries it.
        param.dmxDriverId = metaDmxDrivers.size();
        metaDmxDrivers.push_back(MetaDmxDriver());
        // These are copies, which is why isInDmxDriver is set on the originals, where the check
        // after the loop reads it.
        std::vector<MetaParam> served;
        for (unsigned int funcId : param.twinedFuncIds) {
            MetaParam* const twined = FindMetaParam(funcId);
            Trap(!twined);
            if (!twined)
                continue;
            served.push_back(*twined);
            twined->isInDmxDriver = true;
        }
        served.push_back(param);
        param.isInDmxDriver = true;
        // The order decides the input numbers and the factors of the driver. Parameters that
        // compare equal keep their order here, with the twined ones ahead of the owner.
        std::stable_sort(served.begin(), served.end());
        qor::vector<MetaParam> driverParams;
        for (MetaParam const& p : served)
            driverParams.push_back(p);
        // The driver is filled in place in the list, and its parameter list is never empty, since
        // the owner was added above.
        metaDmxDrivers.back().Create(*this, driverParams);
    }
    for (MetaParam const& param : metaParams) {
        if (param.isInDmxDriver || param.hasNoOwnDriver || param.isVirtual ||
            (FuncId(param.funcId).GetStatus() & FUNC_NOT_CARRIED))
            continue;
        errorText = L"Internal error - Function id " + std::to_wstring(param.funcId) +
                    L" was not added to any dmx driver structure\n";
        throw qor::exception(errorText.c_str());
    }
}

} // namespace Lumadex
