// Generation from checked parameters: the show parameter of each, and the
// walk over the combinations of their ranges with the qualifiers read
// against it.

#include "lightinglayer/lumadex/library/lumadex_meta_param_iterator.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_meta_lookup.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace Lumadex {

namespace {

constexpr unsigned int NotReleasableFunc = 1018;
constexpr unsigned int IntensityFunc = 1;
constexpr unsigned int SecondsUnit = 5;
constexpr unsigned int NoPath = 64;
constexpr unsigned int SnapPath = 3;

// The position of the function's parameter among the definition's; the
// count of them for none.
unsigned int ParamPosition(MetaParams const& params, unsigned int funcId)
{
    unsigned int position = 0;
    for (MetaParam const& p : params) {
        if (p.funcId == funcId)
            break;
        ++position;
    }
    return position;
}

} // namespace

int MetaParam::GetFeatureDefaultActVal(unsigned int featureId) const
{
    MetaParamFeature const* const feature = GenericId2MetaParamFeature(featureId);
    if (!feature)
        return ActVal::invalid;
    if (feature->defaultActVal.data != ActVal::invalid)
        return feature->defaultActVal.data;
    Comm::ConstObjectRef<Function> const function = MetaFunction(funcId);
    Feature const& libraryFeature = function->FindFeature(featureId);
    Comm::ConstObjectRef<Unit> const unit = MetaUnit(libraryFeature.GetUnitId());
    unsigned int const stored = libraryFeature.defaultValue.data;
    int const candidate = unit->IsCont() ? unit->UnitVal2ActVal(stored) : static_cast<int>(stored);
    ActValRange const single(candidate, ActVal::invalid);
    for (MetaParamRange const& range : feature->metaParamRanges)
        if (range.actValRange.Contains(single))
            return candidate;
    return feature->metaParamRanges.empty() ? ActVal::invalid : feature->metaParamRanges[0].actValRange.baseOrVal.data;
}

void MetaParam::MakeLumadexParameter(MetaType const& type, Parameter*& result) const
{
    result = nullptr;
    Comm::ConstObjectRef<Function> const function = MetaFunction(funcId);
    auto made = std::make_unique<Parameter>();
    Parameter& parameter = *made;
    parameter.funcId = funcId;
    parameter.releasable = funcId != NotReleasableFunc;
    if (defaultFeatureId != NoFeature)
        parameter.defaultFeatureId = defaultFeatureId;
    unsigned int const featureCount = function->features.size();
    parameter.paramFeatures.resize_capacity(featureCount, ParamFeature(), featureCount, false);

    unsigned int rangeCount = 0;
    for (MetaParamFeature const& feature : metaParamFeatures) {
        unsigned int const i = feature.genericFeatureId;
        if (i >= featureCount)
            throw qor::exception(MetaErrorText(L"Error: Function %1 has no feature %2\n",
                                               {function->name, qor::gstring(std::to_wstring(i))}));
        Feature const& libraryFeature = function->FindFeature(i);
        unsigned int const u = libraryFeature.GetUnitId();
        Comm::ConstObjectRef<Unit> const unit = MetaUnit(u);
        bool const continuous = unit->IsCont();
        ParamFeature& f = parameter.paramFeatures[i];
        f.offset = rangeCount;
        int const defaultValue = GetFeatureDefaultActVal(i);
        f.defaultVal.Set(u, continuous ? unit->ActVal2UnitVal(defaultValue) : static_cast<unsigned int>(defaultValue));
        f.valueLabels = feature.valueLabels;
        if (continuous) {
            f.canWrap = feature.canWrap;
            f.needsVirtualScaling = feature.needsVirtualScaling;
            f.unitMin.Set(u, unit->ActVal2UnitVal(feature.totalMin.data));
            f.unitRange.Set(u, unit->ActVal2UnitRange(feature.totalRange.data));
            f.minVal.Set(u, unit->ActVal2UnitVal(feature.totalMin.data));
            f.maxVal.Set(u, static_cast<unsigned int>(f.unitRange.data) + f.minVal.data);
            f.offsetVal.Set(u, unit->ActVal2UnitOffset(feature.offsetActVal.data));
            f.maxSpeed.Set(SecondsUnit, MetaUnit(SecondsUnit)->ActVal2UnitVal(0));
            f.convCurveId = 1;
            if (libraryFeature.defaultPathId != NoPath)
                f.crossfadePathId = libraryFeature.defaultPathId;
        }
        unsigned int const ranges = feature.metaParamRanges.size();
        f.paramRanges.resize_capacity(ranges, ParamRange(), ranges, false);
        bool allSingle = true;
        for (unsigned int r = 0; r < ranges; ++r) {
            MetaParamRange const& from = feature.metaParamRanges[r];
            ParamRange& to = f.paramRanges[r];
            int const start = from.actValRange.baseOrVal.data;
            if (continuous) {
                int const extent = from.actValRange.range.data == ActVal::invalid ? 0 : from.actValRange.range.data;
                to.unitMin.Set(u, unit->ActVal2UnitVal(start));
                to.unitRange.Set(u, unit->ActVal2UnitRange(extent));
            } else {
                to.unitMin.Set(u, static_cast<unsigned int>(start));
                to.unitRange.Set(u, 0);
            }
            to.isInInvalidCombo = from.isInInvalidCombo;
            allSingle = allSingle && to.unitRange.data == 0;
        }
        if (funcId == IntensityFunc && allSingle)
            f.crossfadePathId = SnapPath;
        rangeCount += ranges;
    }

    unsigned int const paramCount = type.metaParams.size();
    parameter.mutexParams.init(paramCount, false);
    for (unsigned int id : mutexFuncIds) {
        unsigned int const position = ParamPosition(type.metaParams, id);
        if (position < paramCount)
            parameter.mutexParams.set(position);
    }
    parameter.unmutexParams.init(paramCount, false);
    for (unsigned int id : unmutexFuncIds) {
        unsigned int const position = ParamPosition(type.metaParams, id);
        if (position < paramCount && !parameter.mutexParams.test(position))
            parameter.unmutexParams.set(position);
    }
    if (dmxDriverId != NoDriver)
        parameter.driverId.data = dmxDriverId;
    result = made.release();
}

MetaParamIterator::MetaParamIterator(MetaParam const& param)
    : m_param(&param), m_featureCount(param.metaParamFeatures.size())
{
    Reset();
    for (MetaParamFeature const& feature : param.metaParamFeatures)
        m_totalRanges += feature.metaParamRanges.size();
}

void MetaParamIterator::Reset()
{
    Trap(m_param->metaParamFeatures.empty());
    m_featureIdx = 0;
    m_feature = m_param->metaParamFeatures.begin();
    m_rangeIdx = 0;
    m_rangeCount = m_feature->metaParamRanges.size();
}

bool MetaParamIterator::Next()
{
    if (m_rangeIdx + 1 < m_rangeCount) {
        ++m_rangeIdx;
        return true;
    }
    if (m_featureIdx + 1 >= m_featureCount)
        return false;
    ++m_featureIdx;
    ++m_feature;
    m_rangeIdx = 0;
    m_rangeCount = m_feature->metaParamRanges.size();
    return true;
}

MetaParamFeature const& MetaParamIterator::CurrentFeature() const
{
    Trap(m_featureIdx >= m_param->metaParamFeatures.size());
    return *m_feature;
}

MetaParamRange const& MetaParamIterator::CurrentRange() const
{
    MetaParamFeature const& feature = CurrentFeature();
    Trap(m_rangeIdx >= feature.metaParamRanges.size());
    return feature.metaParamRanges[m_rangeIdx];
}

MultiMetaParamIterator::MultiMetaParamIterator(qor::vector<MetaParam> const& params)
{
    m_iterators.reserve(params.size());
    for (MetaParam const& param : params)
        m_iterators.emplace_back(param);
}

bool MultiMetaParamIterator::Next()
{
    std::size_t k = 0;
    while (k < m_iterators.size() && !m_iterators[k].Next())
        ++k;
    if (k == m_iterators.size())
        return false;
    for (std::size_t i = 0; i < k; ++i)
        m_iterators[i].Reset();
    ++m_count;
    return true;
}

unsigned int MultiMetaParamIterator::FindParamIdx(MetaParam const& param) const
{
    for (unsigned int i = 0; i < m_iterators.size(); ++i)
        if (m_iterators[i].Param().funcId == param.funcId)
            return i;
    return NoParam;
}

bool MultiMetaParamIterator::CurrentFuncState(unsigned int funcId, unsigned int& featureId, ActValRange& range) const
{
    for (MetaParamIterator const& it : m_iterators) {
        if (it.Param().funcId == funcId) {
            featureId = it.CurrentFeature().genericFeatureId;
            range = it.CurrentRange().actValRange;
            return true;
        }
    }
    return false;
}

qor::gstring MultiMetaParamIterator::InputParamsString() const
{
    qor::text_base<wchar_t> text;
    for (std::size_t i = 0; i < m_iterators.size(); ++i) {
        if (i > 0)
            text << L"#";
        text << MetaFunction(m_iterators[i].Param().funcId)->name.c_str();
    }
    return qor::gstring(text.c_str());
}

qor::gstring MultiMetaParamIterator::CurrentComboString() const
{
    qor::text_base<wchar_t> text;
    for (std::size_t i = 0; i < m_iterators.size(); ++i) {
        MetaParamIterator const& it = m_iterators[i];
        Comm::ConstObjectRef<Function> const function = MetaFunction(it.Param().funcId);
        Feature const& feature = function->FindFeature(it.CurrentFeature().genericFeatureId);
        Comm::ConstObjectRef<Unit> const unit = MetaUnit(feature.GetUnitId());
        if (i > 0)
            text << L"#";
        text << feature.name.c_str() << L" " << RangeToText(it.CurrentRange().actValRange, *unit);
    }
    return qor::gstring(text.c_str());
}

bool DmxQualifier::AllElementsContainedInSet(qor::vector<MetaParam> const& params) const
{
    return std::all_of(elements.begin(), elements.end(), [&params](DmxQualifierEl const& element) {
        return std::any_of(params.begin(), params.end(),
                           [&element](MetaParam const& p) { return p.funcId == element.funcId; });
    });
}

bool DmxQualifier::SatisfiesCombo(MultiMetaParamIterator const& combo) const
{
    for (DmxQualifierEl const& element : elements) {
        unsigned int featureId = DmxQualifierEl::AnyFeature;
        ActValRange range;
        bool holds = element.isTouched;
        if (!holds && combo.CurrentFuncState(element.funcId, featureId, range))
            holds = (element.featureId == DmxQualifierEl::AnyFeature || element.featureId == featureId) &&
                    (element.actValRange.IsInvalid() || element.actValRange == range);
        if (holds == isOr)
            return isOr;
    }
    return !isOr;
}

} // namespace Lumadex
