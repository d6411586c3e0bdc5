#pragma once

// Header-only: include from tests, benchmarks and fuzz targets that link
// liblumadex.

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "testsupport/lumadex/CurrentShow.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace testsupport {

// A small patched show that is current while the object lives, with the
// array pointers of its classes set:
// - functions 1 (intensity), 2 and 3 (position), 9, 10 and 11 (colour),
//   15 and 16 (beam, the first function pair);
// - units 0 (percent, 0 to 100) and 1 (degrees, -270 to 270);
// - type 5, a dimmer (function 1); type 7, a colour wash (1, 9, 10, 11)
//   whose parameter of function 9 excludes that of function 11 (the
//   exclusive pair: cyan drops the colour wheel); type 9, a
//   moving head (1, 2, 3, 9, 10, 15, 16);
// - fixtures 1 to 4 of type 5, 5 to 7 of type 7 and 8 to 10 of type 9,
//   each sharing its type body's parameters.
// Parameter ids are the type number times 100 plus the function id.
class MiniShow {
public:
    static constexpr unsigned int Dimmer = 5;
    static constexpr unsigned int Wash = 7;
    static constexpr unsigned int MovingHead = 9;
    static constexpr unsigned int Intensity = 1, Pan = 2, Tilt = 3, Cyan = 9, Magenta = 10, ColourWheel = 11, Gobo = 15,
                                  GoboRotation = 16;

    // The fixtures of a type.
    static std::vector<unsigned int> FixturesOf(unsigned int type)
    {
        switch (type) {
        case Dimmer:
            return {1, 2, 3, 4};
        case Wash:
            return {5, 6, 7};
        case MovingHead:
            return {8, 9, 10};
        default:
            return {};
        }
    }
    static unsigned int ParamId(unsigned int type, unsigned int funcId) { return type * 100 + funcId; }

    MiniShow() : MiniShow({}, [](CurrentShow&) {}) {}
    // With more arrays, whose objects `store` puts in before the show opens.
    MiniShow(std::initializer_list<unsigned int> moreArrays, std::function<void(CurrentShow&)> const& store)
        : m_show(Arrays(moreArrays))
    {
        using K = Lumadex::Kind;
        std::pair<unsigned int, K::Value> const functions[] = {
            {Intensity, K::Intensity}, {Pan, K::Position},       {Tilt, K::Position}, {Cyan, K::Colour},
            {Magenta, K::Colour},      {ColourWheel, K::Colour}, {Gobo, K::Beam},     {GoboRotation, K::Beam}};
        for (auto const& [id, kind] : functions)
            m_show.Store(Lumadex::Function::ArrayId, id, new Lumadex::Function(L"function", kind, 0, 1));
        m_show.Store(Lumadex::Unit::ArrayId, 0, new Lumadex::Unit(L"Percent", L"%", 0, 100));
        m_show.Store(Lumadex::Unit::ArrayId, 1, new Lumadex::Unit(L"Degrees", L"deg", -270, 540));
        AddType(Dimmer, {Intensity}, {});
        AddType(Wash, {Intensity, Cyan, Magenta, ColourWheel}, {{1, 3}});
        AddType(MovingHead, {Intensity, Pan, Tilt, Cyan, Magenta, Gobo, GoboRotation}, {});
        store(m_show);
        m_show.Open();
        Lumadex::Function::parray = m_show.Array(Lumadex::Function::ArrayId);
        Lumadex::Parameter::parray = m_show.Array(Lumadex::Parameter::ArrayId);
        Lumadex::TypeBody::parray = m_show.Array(Lumadex::TypeBody::ArrayId);
        Lumadex::Fixture::parray = m_show.Array(Lumadex::Fixture::ArrayId);
        Lumadex::Unit::parray = m_show.Array(Lumadex::Unit::ArrayId);
    }
    ~MiniShow()
    {
        Lumadex::Function::parray = Comm::ArrayRef();
        Lumadex::Parameter::parray = Comm::ArrayRef();
        Lumadex::TypeBody::parray = Comm::ArrayRef();
        Lumadex::Fixture::parray = Comm::ArrayRef();
        Lumadex::Unit::parray = Comm::ArrayRef();
    }
    MiniShow(MiniShow const&) = delete;
    MiniShow& operator=(MiniShow const&) = delete;

    CurrentShow& Show() { return m_show; }

private:
    static std::vector<unsigned int> Arrays(std::initializer_list<unsigned int> more)
    {
        std::vector<unsigned int> arrays = {Lumadex::Function::ArrayId, Lumadex::Parameter::ArrayId,
                                            Lumadex::TypeBody::ArrayId, Lumadex::Fixture::ArrayId,
                                            Lumadex::Unit::ArrayId};
        arrays.insert(arrays.end(), more.begin(), more.end());
        return arrays;
    }

    // The type body owns one parameter per function, in order; each pair
    // (i, j) makes parameter i exclude parameter j.
    void AddType(unsigned int type, std::initializer_list<unsigned int> functions,
                 std::initializer_list<std::pair<unsigned int, unsigned int>> excludes)
    {
        std::vector<Lumadex::Parameter*> parameters;
        auto* body = new Lumadex::TypeBody;
        for (unsigned int funcId : functions) {
            auto* parameter = new Lumadex::Parameter;
            parameter->funcId = funcId;
            parameter->mutexParams.resize(static_cast<unsigned int>(functions.size()), false);
            parameters.push_back(parameter);
            body->ownedParamIds.push_back(ParamId(type, funcId));
        }
        for (auto const& [from, to] : excludes)
            parameters[from]->mutexParams.set(to);
        unsigned int i = 0;
        for (unsigned int funcId : functions)
            m_show.Store(Lumadex::Parameter::ArrayId, ParamId(type, funcId), parameters[i++]);
        m_show.Store(Lumadex::TypeBody::ArrayId, type, body);
        for (unsigned int fixtureId : FixturesOf(type)) {
            auto* fixture = new Lumadex::Fixture(type, Lumadex::UserNum(fixtureId));
            for (unsigned int funcId : functions) {
                Lumadex::SharedParamId shared;
                shared.paramId = ParamId(type, funcId);
                shared.funcId = funcId;
                shared.isOwner = true;
                fixture->sharedParamIds.push_back(shared);
            }
            m_show.Store(Lumadex::Fixture::ArrayId, fixtureId, fixture);
        }
    }

    CurrentShow m_show;
};

} // namespace testsupport
