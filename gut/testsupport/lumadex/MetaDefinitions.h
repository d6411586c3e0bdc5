#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.
//
// Small stored fixture definitions for the fixture-type compiler's tests:
// an identified definition over out records of single channels, and its
// DMX input rows.

#include "lightinglayer/lumadex/library/lumadex_meta_type.h"

#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>

namespace testsupport {

// A definition that passes the presence checks, with one patch point over
// `channels` channels and one out record per channel.
inline Lumadex::MetaType IdentifiedDefinition(unsigned short channels)
{
    Lumadex::MetaType t;
    t.name = L"Test fixture";
    t.manuId = 1;
    t.productId = 2;
    t.configId = 3;
    t.revisionId = 4;
    t.dmxFootprint = channels;
    t.metaPatchPoints.push_back(Lumadex::MetaPatchPoint{0, channels});
    for (unsigned short c = 0; c < channels; ++c) {
        Lumadex::MetaDmxOutRec rec;
        rec.channelOffsets.push_back(c);
        rec.patchPointIdx = 0;
        t.outRecs.push_back(rec);
    }
    return t;
}

// A real DMX row: the feature's range drives the out record with a value,
// or with the values from `first` to `second`.
inline Lumadex::MetaTypeDmxInputRow DmxRow(unsigned int funcId, unsigned int featureId, Lumadex::ActValRange range,
                                           unsigned short outRec, unsigned int first,
                                           unsigned int second = Lumadex::MetaDmxEntry::FixedValue,
                                           unsigned short flags = 0)
{
    Lumadex::MetaTypeDmxInputRow row;
    row.funcId = funcId;
    row.featureId = featureId;
    row.actValRange = range;
    row.outRecIdx = outRec;
    row.dmxField1 = first;
    row.dmxField2 = second;
    row.dmxFlags = flags;
    return row;
}

inline Lumadex::DmxQualifierEl QualifierEl(unsigned int funcId, unsigned int featureId, Lumadex::ActValRange range,
                                           bool touched = false)
{
    Lumadex::DmxQualifierEl element;
    element.funcId = funcId;
    element.featureId = featureId;
    element.actValRange = range;
    element.isTouched = touched;
    return element;
}

inline void DropLastRow(Lumadex::MetaType& t)
{
    t.dmxInputRows.resize_capacity(t.dmxInputRows.size() - 1, Lumadex::MetaTypeDmxInputRow(), t.dmxInputRows.capacity(),
                                   false);
}

inline qor::vector<unsigned int> Ids(std::initializer_list<unsigned int> ids)
{
    qor::vector<unsigned int> v;
    for (unsigned int id : ids)
        v.push_back(id);
    return v;
}

// Everything processing derives, as one text, so that two runs compare.
inline std::string WorkingDataText(Lumadex::MetaType const& t)
{
    std::ostringstream out;
    for (Lumadex::MetaParam const& p : t.metaParams) {
        out << "P" << p.funcId << " d" << p.dmxDriverId << (p.hasNoOwnDriver ? " nod" : "") << " o";
        for (unsigned short o : p.outRecIdxs)
            out << o << ",";
        out << " m";
        for (unsigned int id : p.mutexFuncIds)
            out << id << ",";
        out << " t";
        for (unsigned int id : p.twinedFuncIds)
            out << id << ",";
        out << " u";
        for (unsigned int id : p.unmutexFuncIds)
            out << id << ",";
        for (Lumadex::MetaParamFeature const& f : p.metaParamFeatures)
            for (Lumadex::MetaParamRange const& r : f.metaParamRanges) {
                out << " [" << f.genericFeatureId << ":" << r.actValRange.baseOrVal.data << "+"
                    << r.actValRange.range.data << (r.isInInvalidCombo ? "!" : "");
                for (Lumadex::MetaDmxEntry const& e : r.metaDmxEntries)
                    out << " " << e.outRecIdx << "=" << e.field1 << "-" << e.field2 << "/" << e.flags;
                out << "]";
            }
        out << "\n";
    }
    out << "combos " << t.invalidCombos.size() << "\n";
    for (Lumadex::MetaDmxDriver const& d : t.metaDmxDrivers) {
        out << "D";
        for (auto const& [funcId, factor] : d.driverInputs)
            out << " " << funcId << "x" << factor;
        out << " ->";
        for (unsigned short o : d.driverOutRecs)
            out << " " << o;
        for (Lumadex::MetaDmxGenerator const& g : d.metaGenerators)
            out << " " << g.dmxBase << "+" << g.dmxRange << (g.isNoValue ? "n" : "") << (g.isInvalidCombo ? "!" : "");
        out << "\n";
    }
    out << std::string(t.warnings.begin(), t.warnings.end()) << std::string(t.errorText.begin(), t.errorText.end());
    return out.str();
}

// The text of the qor::exception that `run` throws; "no exception" when it
// returns.
template <class Exception>
std::wstring ThrownText(std::function<void()> const& run)
{
    try {
        run();
    } catch (Exception const& e) {
        return e.gwhat();
    }
    return L"no exception";
}

} // namespace testsupport
