// Mutual exclusion and twining of a definition's parameters, the abstract
// hue and saturation parameters, and the unmutex lists.

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_meta_lookup.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "system/qorlib/exception.h"

#include <algorithm>
#include <vector>

namespace Lumadex {

namespace {

constexpr unsigned int HueFunction = 29;
constexpr unsigned int SaturationFunction = 30;
// The first of these also lends its list of exclusions to the hue and saturation parameters.
constexpr unsigned int MixingFunctions[] = {9, 10, 11};
// 360.0 and 100.0 as actual values.
constexpr int HueSpan = 0x5A0000;
// Both spans count in steps of 1/16384: 360 * 16384 is 0x5A0000 and 100 * 16384 is 0x190000.
constexpr int SaturationSpan = 0x190000;

// The parameter of a function that the pipeline has already found or added.
MetaParam& ParamOf(MetaType& type, unsigned int funcId)
{
    MetaParam* const param = type.FindMetaParam(funcId);
    if (!param)
        throw qor::exception(
            MetaErrorText(L"Error: no parameter of function %1 in the definition\n", {MetaFunctionName(funcId)}));
    return *param;
}

// A copy, so that the caller may change the list while it walks it.
std::vector<unsigned int> IdsOf(qor::value_list<unsigned int> const& ids)
{
    return std::vector<unsigned int>(ids.begin(), ids.end());
}

// Whether every entry of `param` on the out record has an identical entry
// in some range of `other`.
bool EntriesOnRecordMatch(MetaParam const& param, MetaParam const& other, unsigned short outRecIdx)
{
    // The test runs one way: entries that only `other` has do not count, and a parameter without
    // entries on the record matches. CalculateLocalMutexParams covers the other direction when the
    // two change roles.
    auto const matchedInOther = [&other](MetaDmxEntry const& entry) {
        for (MetaParamFeature const& feature : other.metaParamFeatures)
            for (MetaParamRange const& range : feature.metaParamRanges)
                if (range.IsPresent(entry))
                    return true;
        return false;
    };
    for (MetaParamFeature const& feature : param.metaParamFeatures)
        for (MetaParamRange const& range : feature.metaParamRanges)
            for (MetaDmxEntry const& entry : range.metaDmxEntries)
                if (entry.outRecIdx == outRecIdx && !matchedInOther(entry))
                    return false;
    return true;
}

// Gives the parameter one feature, 0, with a single range from 0 to the span and an all-zero DMX
// entry, and marks it as having no driver of its own.
void AddAbstractParam(MetaType& type, unsigned int funcId, bool wraps, int span)
{
    MetaParam& param = type.FindOrAddMetaParam(*MetaFunction(funcId), funcId);
    MetaDmxEntry const entry(0, 0, 0, 0, DmxQualifier());
    param.FindOrAddMetaParamFeature(0, wraps).AddMetaParamRange(ActValRange(0, span), &entry);
    param.hasNoOwnDriver = true;
}

} // namespace

// Relates the two parameters and settles which of them goes without a driver. Both must already be
// in the definition, or ParamOf throws.
void MetaType::TwineMetaParams(unsigned int a, unsigned int b)
{
    MetaParam& first = ParamOf(*this, a);
    MetaParam& second = ParamOf(*this, b);
    // Library data may list an exclusion on one side only; the twine drops
    // it from both.
    if (first.IsMutexTo(b) || second.IsMutexTo(a)) {
        // Has to come before the twining, since AddTwinedMetaParam throws for a pair that is still
        // mutually exclusive.
        first.RemoveMutexMetaParam(b);
        second.RemoveMutexMetaParam(a);
    } else if (first.IsTwinedWith(b)) {
        return;
    }
    first.AddTwinedMetaParam(second);
    // If the first parameter has already given up its driver, the second one's flag is left alone.
    if (first.hasNoOwnDriver)
        return;
    // The lower priority number keeps the driver and a tie favours the first: with 3 for a and 5
    // for b, b is marked; with 5 and 3, a is.
    if (MetaFunction(b)->Priority() < MetaFunction(a)->Priority())
        first.hasNoOwnDriver = true;
    else
        second.hasNoOwnDriver = true;
}

// Has to run before CalculateAbstractMutexParams, which throws when either parameter is missing.
void MetaType::CreateAbstractFunctionParams()
{
    AddAbstractParam(*this, HueFunction, true, HueSpan);
    AddAbstractParam(*this, SaturationFunction, false, SaturationSpan);
}

void MetaType::CalculateLocalMutexParams()
{
    for (MetaParam& param : metaParams)
        for (unsigned short outRecIdx : param.outRecIdxs)
            for (MetaParam& other : metaParams) {
                // Twined pairs are passed over because AddMutexMetaParam would throw for them, and
                // pairs already excluded need no second look.
                if (&other == &param || other.IsTwinedWith(param.funcId) || other.IsMutexTo(param.funcId) ||
                    !other.ContainsOutRecIdx(outRecIdx))
                    continue;
                // Sharing an output record is harmless while the entries agree. One entry on it
                // that the other parameter lacks makes the two exclusive, on both sides.
                if (!EntriesOnRecordMatch(param, other, outRecIdx))
                    param.AddMutexMetaParam(other);
            }
}

// A parameter twined with its library associate shares exclusions with it in both directions, so
// the twining has to be done by now. Excluded functions that have no parameter in the definition
// are not passed on.
void MetaType::CalculateAssociateMutexParams()
{
    for (MetaParam& param : metaParams) {
        unsigned int const associate = MetaFunction(param.funcId)->associateFuncId;
        if (associate == Function::NoFunction || !param.IsTwinedWith(associate))
            continue;
        MetaParam& partner = ParamOf(*this, associate);
        for (unsigned int id : IdsOf(param.mutexFuncIds)) {
            // Functions with the same associate are held back: if 5 and 6 both have associate 7
            // and 5 excludes 6, that does not make 7 exclude 6.
            if (id == associate || partner.IsTwinedWith(id) || partner.IsMutexTo(id) ||
                MetaFunction(id)->associateFuncId == associate)
                continue;
            if (MetaParam* const excluded = FindMetaParam(id))
                partner.AddMutexMetaParam(*excluded);
        }
        // What the partner gained in the loop above came from this parameter's own list, so the
        // IsMutexTo test skips it here.
        for (unsigned int id : IdsOf(partner.mutexFuncIds)) {
            if (id == param.funcId || param.IsTwinedWith(id) || param.IsMutexTo(id))
                continue;
            if (MetaParam* const excluded = FindMetaParam(id))
                param.AddMutexMetaParam(*excluded);
        }
    }
}

void MetaType::CalculateAbstractMutexParams()
{
    for (unsigned int abstract : {HueFunction, SaturationFunction}) {
        MetaParam& param = ParamOf(*this, abstract);
        // The parameter's own id is skipped, as a function cannot exclude itself and the call
        // would throw.
        for (unsigned int id : IdsOf(ParamOf(*this, MixingFunctions[0]).mutexFuncIds))
            if (id != abstract)
                if (MetaParam* const excluded = FindMetaParam(id))
                    param.AddMutexMetaParam(*excluded);
        for (unsigned int mixing : MixingFunctions)
            param.AddMutexMetaParam(ParamOf(*this, mixing));
        // Hue and saturation have to work together, yet the steps above can set them against each
        // other. The first pass makes 9 and 29 exclude each other, so in the second pass 30 finds
        // 29 in the list of 9 and takes it over. The exclusion is dropped on both sides.
        unsigned int const sibling = abstract == HueFunction ? SaturationFunction : HueFunction;
        if (param.IsMutexTo(sibling)) {
            param.RemoveMutexMetaParam(sibling);
            ParamOf(*this, sibling).RemoveMutexMetaParam(abstract);
        }
    }
}

// Reads the finished exclusion lists, so it belongs after every step that adds or removes
// exclusions.
void MetaType::CreateParamUnmutexFunctions()
{
    for (MetaParam& param : metaParams)
        for (MetaParam const& other : metaParams)
            if (param.IsMutexTo(other.funcId))
                param.AddUnmutexFuncIds(other);
}

} // namespace Lumadex
