#pragma once

#include "lightinglayer/lumadex/library/lumadex_meta_param.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"

#include <cstdint>
#include <vector>

namespace Lumadex {

// Walks the ranges of one parameter, every range of its first feature, then
// of the next. The parameter stays in place, unchanged, while it walks.
class MetaParamIterator {
public:
    explicit MetaParamIterator(MetaParam const& param);

    void Reset();
    // False, changing nothing, at the last range of the last feature.
    bool Next();

    MetaParam const& Param() const { return *m_param; }
    MetaParamFeature const& CurrentFeature() const;
    MetaParamRange const& CurrentRange() const;
    unsigned int FeatureIndex() const { return m_featureIdx; }
    unsigned int RangeIndex() const { return m_rangeIdx; }
    std::uint64_t TotalRanges() const { return m_totalRanges; }

private:
    MetaParam const* m_param;
    MetaParamFeatures::const_iterator m_feature;
    unsigned int m_featureIdx = 0;
    unsigned int m_featureCount = 0;
    unsigned int m_rangeIdx = 0;
    unsigned int m_rangeCount = 0;
    std::uint64_t m_totalRanges = 0;
};

// Walks every combination of one range per parameter, the first parameter
// turning fastest. The parameters stay in place, unchanged, while it walks.
class MultiMetaParamIterator {
public:
    static constexpr unsigned int NoParam = 0xFFFFFFFF;

    // At the first combination.
    explicit MultiMetaParamIterator(qor::vector<MetaParam> const& params);

    // False at the last combination, every parameter left where it was.
    bool Next();
    // Combinations stepped past.
    std::uint64_t Count() const { return m_count; }
    // The first iterated parameter of the function; NoParam for none.
    unsigned int FindParamIdx(MetaParam const& param) const;
    // The current feature id and range of the function's parameter; false,
    // changing neither, when no parameter of it is iterated.
    bool CurrentFuncState(unsigned int funcId, unsigned int& featureId, ActValRange& range) const;
    MetaParamIterator const& Iterator(unsigned int index) const { return m_iterators[index]; }

    // The functions' names, "#" between them.
    qor::gstring InputParamsString() const;
    // Each parameter's current feature name and range text, "#" between.
    qor::gstring CurrentComboString() const;

private:
    std::vector<MetaParamIterator> m_iterators;
    std::uint64_t m_count = 0;
};

} // namespace Lumadex
