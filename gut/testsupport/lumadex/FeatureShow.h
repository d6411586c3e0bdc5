#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "testsupport/lumadex/CurrentShow.h"

#include <initializer_list>
#include <utility>

namespace testsupport {

// One range of a feature, both ends included.
struct RangeSpan {
    unsigned int low;
    unsigned int high;
    bool inInvalidCombo = false;
};

// A parameter feature of the unit with those ranges (the limits their
// outer ends unless given), no offset and the first range's start as its
// default.
inline Lumadex::ParamFeature Feature(unsigned int unit, std::initializer_list<RangeSpan> ranges, bool canWrap = false,
                                     int minimum = -1, int maximum = -1)
{
    Lumadex::ParamFeature feature;
    feature.defaultVal = Lumadex::UnitValue(unit, ranges.size() ? ranges.begin()->low : 0);
    feature.offsetVal.data = Lumadex::UnitOffset::Zero;
    for (RangeSpan const& span : ranges) {
        Lumadex::ParamRange range;
        range.unitMin = Lumadex::UnitValue(unit, span.low);
        range.unitRange.data = static_cast<unsigned short>(span.high - span.low);
        range.isInInvalidCombo = span.inInvalidCombo;
        feature.paramRanges.push_back(range);
    }
    feature.minVal = Lumadex::UnitValue(unit, minimum >= 0    ? unsigned(minimum)
                                              : ranges.size() ? ranges.begin()->low
                                                              : 0);
    feature.maxVal = Lumadex::UnitValue(unit, maximum >= 0    ? unsigned(maximum)
                                              : ranges.size() ? (ranges.end() - 1)->high
                                                              : 0);
    feature.canWrap = canWrap;
    return feature;
}

// A current show in memory with the arrays fixtures read their features
// through (units, functions, parameters, type bodies, fixtures) and any
// more the test names, their classes' array pointers set while it is open.
// Unit 0 is continuous, unit 8 the unary unit (continuous) and units 1 and
// 13 discrete, unless the test stores units of its own under those ids.
class FeatureShow {
public:
    explicit FeatureShow(std::initializer_list<unsigned int> more = {},
                         std::initializer_list<Comm::SchemaRef> schemas = {})
        : m_show(Arrays(more), schemas)
    {}
    ~FeatureShow()
    {
        Lumadex::Unit::parray = Comm::ArrayRef();
        Lumadex::Function::parray = Comm::ArrayRef();
        Lumadex::Parameter::parray = Comm::ArrayRef();
        Lumadex::TypeBody::parray = Comm::ArrayRef();
        Lumadex::Fixture::parray = Comm::ArrayRef();
    }
    FeatureShow(FeatureShow const&) = delete;
    FeatureShow& operator=(FeatureShow const&) = delete;

    // A function whose feature i has unit units[i] (default value 0),
    // default feature `defaultFeature`.
    Lumadex::Function& AddFunction(unsigned int id, std::initializer_list<unsigned int> units,
                                   unsigned int defaultFeature = 0)
    {
        auto* function = new Lumadex::Function(L"function", Lumadex::Kind::Value(1), defaultFeature, 0);
        for (unsigned int unit : units) {
            Lumadex::Feature feature;
            feature.Set(L"feature", unit, 0);
            function->AddFeature(feature, 0);
        }
        m_show.Store(Lumadex::Function::ArrayId, id, function);
        return *function;
    }
    // A parameter of the function with those features.
    Lumadex::Parameter& AddParameter(unsigned int id, unsigned int funcId,
                                     std::initializer_list<Lumadex::ParamFeature> features)
    {
        auto* parameter = new Lumadex::Parameter;
        parameter->funcId = funcId;
        for (Lumadex::ParamFeature const& feature : features)
            parameter->paramFeatures.push_back(feature);
        m_show.Store(Lumadex::Parameter::ArrayId, id, parameter);
        return *parameter;
    }
    // A type body, stored under the type's id.
    Lumadex::TypeBody& AddTypeBody(unsigned int typeId)
    {
        auto* body = new Lumadex::TypeBody;
        m_show.Store(Lumadex::TypeBody::ArrayId, typeId, body);
        return *body;
    }
    // A fixture of the type with those parameters, as (parameter, function)
    // pairs; stored in the fixtures array under `id` unless it is -1.
    static Lumadex::Fixture* MakeFixture(unsigned int typeId,
                                         std::initializer_list<std::pair<unsigned int, unsigned int>> parameters)
    {
        auto* fixture = new Lumadex::Fixture(typeId, {});
        for (auto const& [param, function] : parameters) {
            Lumadex::SharedParamId shared;
            shared.paramId = param;
            shared.funcId = function;
            fixture->sharedParamIds.push_back(shared);
        }
        return fixture;
    }
    void AddFixture(unsigned int id, unsigned int typeId,
                    std::initializer_list<std::pair<unsigned int, unsigned int>> parameters)
    {
        m_show.Store(Lumadex::Fixture::ArrayId, id, MakeFixture(typeId, parameters));
    }
    void Store(unsigned int array, unsigned int id, Comm::Object* object) { m_show.Store(array, id, object); }

    void Open()
    {
        for (auto [id, type] :
             {std::pair{0u, Lumadex::UnitType::Continuous}, std::pair{8u, Lumadex::UnitType::Continuous},
              std::pair{1u, Lumadex::UnitType::Discrete}, std::pair{13u, Lumadex::UnitType::Discrete}}) {
            if (m_show.Database().stored[Lumadex::Unit::ArrayId].count(id))
                continue;
            auto* unit = new Lumadex::Unit(L"unit", L"", 0, 100);
            unit->type = type;
            m_show.Store(Lumadex::Unit::ArrayId, id, unit);
        }
        m_show.Open();
        Lumadex::Unit::parray = m_show.Array(Lumadex::Unit::ArrayId);
        Lumadex::Function::parray = m_show.Array(Lumadex::Function::ArrayId);
        Lumadex::Parameter::parray = m_show.Array(Lumadex::Parameter::ArrayId);
        Lumadex::TypeBody::parray = m_show.Array(Lumadex::TypeBody::ArrayId);
        Lumadex::Fixture::parray = m_show.Array(Lumadex::Fixture::ArrayId);
    }

    CurrentShow& Show() { return m_show; }

private:
    static std::vector<unsigned int> Arrays(std::initializer_list<unsigned int> more)
    {
        std::vector<unsigned int> arrays{Lumadex::Unit::ArrayId, Lumadex::Function::ArrayId,
                                         Lumadex::Parameter::ArrayId, Lumadex::TypeBody::ArrayId,
                                         Lumadex::Fixture::ArrayId};
        arrays.insert(arrays.end(), more.begin(), more.end());
        return arrays;
    }

    CurrentShow m_show;
};

} // namespace testsupport
