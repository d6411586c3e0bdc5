#pragma once

// A show of the engine's own making for the play parameters and playels:
// units, functions with their features, type bodies of parameters the test
// describes and their fixtures, current while the object lives, with the
// engine's caches and percent values filled from it; devices configured
// from it; and, when the test names one, this program's logical node.

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/FeatureShow.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace merrowtest {

// Unit 0 percent (0 to 100), unit 1 degrees (0 to 360), unit 2 discrete;
// the units hold actual values, 14 fraction bits.
inline constexpr unsigned int PercentUnit = 0, DegreesUnit = 1, SlotUnit = 2;

// A continuous feature of the unit over the whole word, its span its one
// range, `low` to `high` its limits and `def` its default.
inline Lumadex::ParamFeature WholeFeature(unsigned int unit, unsigned int def = 0, bool wraps = false,
                                          unsigned int low = 0, unsigned int high = 0xFFFF)
{
    Lumadex::ParamFeature feature = testsupport::Feature(unit, {{0, 0xFFFF}}, wraps, int(low), int(high));
    feature.defaultVal = Lumadex::UnitValue(unit, def);
    feature.unitMin = Lumadex::UnitValue(unit, 0);
    feature.unitRange.data = 0xFFFF;
    feature.crossfadePathId = 2;
    return feature;
}

// One parameter of a type: its function, features and the parameter
// indexes it excludes.
struct ParamSpec {
    unsigned int funcId;
    std::vector<Lumadex::ParamFeature> features;
    std::vector<unsigned int> excludes = {};
    bool releasable = true;
    // The DMX driver of the type body that drives it.
    unsigned int driver = Lumadex::DriverId::None;
};

class EngineShow {
public:
    // With more arrays, whose objects the test stores before Open.
    explicit EngineShow(std::vector<unsigned int> const& moreArrays = {}) : m_show(Arrays(moreArrays))
    {
        m_show.Store(Lumadex::Unit::ArrayId, PercentUnit, new Lumadex::Unit(L"Percent", L"%", 0, 100 << 14));
        m_show.Store(Lumadex::Unit::ArrayId, DegreesUnit, new Lumadex::Unit(L"Degrees", L"deg", 0, 360 << 14));
        auto* discrete = new Lumadex::Unit(L"Slot", L"", 0, 100);
        discrete->type = Lumadex::UnitType::Discrete;
        m_show.Store(Lumadex::Unit::ArrayId, SlotUnit, discrete);
    }
    ~EngineShow()
    {
        _hConvTable.clear();
        _hCrossfadeTable.clear();
        _hFunction.clear();
        _hUnit.clear();
        Lumadex::Function::parray = Comm::ArrayRef();
        Lumadex::Parameter::parray = Comm::ArrayRef();
        Lumadex::TypeBody::parray = Comm::ArrayRef();
        Lumadex::Fixture::parray = Comm::ArrayRef();
        Lumadex::Unit::parray = Comm::ArrayRef();
    }
    EngineShow(EngineShow const&) = delete;
    EngineShow& operator=(EngineShow const&) = delete;

    // Before Open: a unit of the test's own under the id.
    void AddUnit(unsigned int id, Lumadex::Unit* unit) { m_show.Store(Lumadex::Unit::ArrayId, id, unit); }

    // Before Open: a type body of the parameters, its parameter ids the type
    // times 100 plus the index, and its functions with one feature per
    // feature of the parameter, of the same unit; the body, for its drivers.
    Lumadex::TypeBody& AddType(unsigned int type, std::vector<ParamSpec> const& params)
    {
        auto* body = new Lumadex::TypeBody;
        unsigned int index = 0;
        m_types[type].clear();
        for (ParamSpec const& spec : params) {
            auto* parameter = new Lumadex::Parameter;
            parameter->funcId = spec.funcId;
            parameter->releasable = spec.releasable;
            parameter->driverId.data = spec.driver;
            parameter->defaultFeatureId = 0;
            for (Lumadex::ParamFeature const& feature : spec.features)
                parameter->paramFeatures.push_back(feature);
            parameter->mutexParams.resize(static_cast<unsigned int>(params.size()), false);
            for (unsigned int excluded : spec.excludes)
                parameter->mutexParams.set(excluded);
            unsigned int const id = type * 100 + index++;
            m_show.Store(Lumadex::Parameter::ArrayId, id, parameter);
            body->ownedParamIds.push_back(id);
            m_types[type].push_back({id, spec.funcId});
            if (!m_functions.count(spec.funcId)) {
                auto* function = new Lumadex::Function(L"function", Lumadex::Kind::Colour, 0,
                                                       static_cast<unsigned int>(spec.features.size()));
                for (unsigned int f = 0; f < spec.features.size(); ++f)
                    function->features[f].Set(L"feature", spec.features[f].defaultVal.GetUnitId(),
                                              spec.features[f].defaultVal.data);
                m_show.Store(Lumadex::Function::ArrayId, spec.funcId, function);
                m_functions.insert(spec.funcId);
            }
        }
        m_show.Store(Lumadex::TypeBody::ArrayId, type, body);
        return *body;
    }
    // Before Open: a fixture of the type.
    Lumadex::Fixture& AddFixture(unsigned int id, unsigned int type)
    {
        auto* fixture = new Lumadex::Fixture(type, Lumadex::UserNum(id));
        for (auto const& [paramId, funcId] : m_types[type]) {
            Lumadex::SharedParamId shared;
            shared.paramId = paramId;
            shared.funcId = funcId;
            fixture->sharedParamIds.push_back(shared);
        }
        m_show.Store(Lumadex::Fixture::ArrayId, id, fixture);
        return *fixture;
    }
    // Before Open: a DMX processor under the node id, the show's logical
    // node array holding it, and Open making it this program's node, the
    // one whose video records are output here.
    void AddThisNode(unsigned int id)
    {
        m_show.Register(Lumadex::LogicalNodeArray::GetSchema());
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, id, new Lumadex::OutputBox5200(1));
        m_thisNode = id;
    }

    void Open()
    {
        m_show.Open();
        Lumadex::Function::parray = m_show.Array(Lumadex::Function::ArrayId);
        Lumadex::Parameter::parray = m_show.Array(Lumadex::Parameter::ArrayId);
        Lumadex::TypeBody::parray = m_show.Array(Lumadex::TypeBody::ArrayId);
        Lumadex::Fixture::parray = m_show.Array(Lumadex::Fixture::ArrayId);
        Lumadex::Unit::parray = m_show.Array(Lumadex::Unit::ArrayId);
        Comm::ConstIterator<Lumadex::Function> functions(Lumadex::Function::parray);
        while (functions.next(Comm::ObjectIsType<Lumadex::Function>(), throw_off))
            _hFunction[functions.GetId()] = functions;
        Comm::ConstIterator<Lumadex::Unit> units(Lumadex::Unit::parray);
        while (units.next(Comm::ObjectIsType<Lumadex::Unit>(), throw_off))
            _hUnit[units.GetId()] = units;
        Lumadex::Unit const& percent = *_hUnit[PercentUnit];
        PlaybackFader::zeroPercent = static_cast<std::int32_t>(percent.ActVal2UnitVal(0));
        PlaybackFader::hundredPercent = static_cast<std::int32_t>(percent.ActVal2UnitVal(100 << 14));
        if (m_thisNode)
            Verify(Lumadex::LogicalNodeArray::GetArray()->SetMyNodeId(*m_thisNode));
    }

    // A device of the fixture with its parameters configured.
    std::unique_ptr<PlayDevice> Device(unsigned int fixture)
    {
        auto device = std::make_unique<PlayDevice>(fixture);
        device->Configure(m_typeMap, m_paramMap);
        return device;
    }

    testsupport::CurrentShow& Show() { return m_show; }
    PlayDevice::FixtureMap m_typeMap;
    PlayDevice::FixtureMap m_paramMap;

private:
    static std::vector<unsigned int> Arrays(std::vector<unsigned int> more)
    {
        more.insert(more.begin(), {Lumadex::Function::ArrayId, Lumadex::Parameter::ArrayId, Lumadex::TypeBody::ArrayId,
                                   Lumadex::Fixture::ArrayId, Lumadex::Unit::ArrayId});
        return more;
    }

    testsupport::CurrentShow m_show;
    std::map<unsigned int, std::vector<std::pair<unsigned int, unsigned int>>> m_types;
    std::set<unsigned int> m_functions;
    std::optional<unsigned int> m_thisNode;
};

// A table of the engine's shape whose every entry is `entry`: a crossfade
// that stands still at entry / 0x4000 of the way, a conversion to
// 2 * entry.
template <class Table>
Table* FlatTable(short entry)
{
    auto* table = new Table;
    for (unsigned int i = 0; i < Lumadex::InterpolationTable::BuiltEntries; ++i)
        (*table)[i] = entry;
    return table;
}

} // namespace merrowtest
