#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "lightinglayer/lumadex/library/lumadex_feature.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_meta_dmx.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "testsupport/lumadex/CurrentShow.h"

#include <initializer_list>

namespace testsupport {

// A DMX entry without a qualifier.
inline Lumadex::MetaDmxEntry DmxEntry(unsigned short outRec, unsigned int first,
                                      unsigned int second = Lumadex::MetaDmxEntry::FixedValue, unsigned short flags = 0)
{
    return Lumadex::MetaDmxEntry(outRec, first, second, flags, Lumadex::DmxQualifier());
}

// The current show that the fixture-type compiler reads its functions and
// units from: the percent unit 0 from -400 % to 400 %, the seconds unit 5,
// the discrete colour-slot unit 13 with three slotUnit, a continuous unit 20
// from 0 to 100 (actual values, fraction bits and all) and a discrete unit
// 21, and the functions the test adds before Open. While it is open the
// show's static pointers lead to its functions and units.
class CompilerShow {
public:
    static constexpr unsigned int Percent = 0;
    static constexpr unsigned int Seconds = 5;
    static constexpr unsigned int Slots = 13;
    static constexpr unsigned int Span = 20;
    static constexpr unsigned int Modes = 21;

    // One feature of a function: its name, unit, default unit value and
    // default actual value.
    struct FeatureSpec {
        wchar_t const* name;
        unsigned int unit;
        unsigned int defaultValue = 0;
        int defaultActVal = 0;
    };

    CompilerShow()
    {
        Unit(Percent, new Lumadex::Unit(L"Percent", L"%", -6553600, 13107200));
        Unit(Seconds, new Lumadex::Unit(L"Seconds", L"s", -6553600, 13107200));
        auto* slotUnit = new Lumadex::Unit(L"Slot", nullptr, 0, 0);
        slotUnit->type = Lumadex::UnitType::Discrete;
        for (char const* slot : {"Open", "Red", "Blue"})
            slotUnit->AddUnitSetting(slot, Lumadex::Kind(Lumadex::Kind::Colour));
        Unit(Slots, slotUnit);
        Unit(Span, new Lumadex::Unit(L"Span", nullptr, 0, 100));
        auto* modes = new Lumadex::Unit(L"Mode", nullptr, 0, 0);
        modes->type = Lumadex::UnitType::Discrete;
        Unit(Modes, modes);
    }
    ~CompilerShow()
    {
        Lumadex::Unit::parray = Comm::ArrayRef();
        Lumadex::Function::parray = Comm::ArrayRef();
    }
    CompilerShow(CompilerShow const&) = delete;
    CompilerShow& operator=(CompilerShow const&) = delete;

    // Before Open.
    void Unit(unsigned int id, Lumadex::Unit* unit) { m_show.Store(Lumadex::Unit::ArrayId, id, unit); }
    // Before Open: a function of these features, the first its default
    // unless `defaultFeature` says otherwise.
    Lumadex::Function& AddFunction(unsigned int id, wchar_t const* name, std::initializer_list<FeatureSpec> features,
                                   unsigned short priority = 100, unsigned int defaultFeature = 0)
    {
        auto* function = new Lumadex::Function(name, Lumadex::Kind::Beam, defaultFeature, 0);
        function->priority = priority;
        for (FeatureSpec const& spec : features) {
            Lumadex::Feature feature;
            feature.Set(spec.name, spec.unit, spec.defaultValue);
            function->AddFeature(feature, spec.defaultActVal);
        }
        m_show.Store(Lumadex::Function::ArrayId, id, function);
        return *function;
    }

    void Open()
    {
        m_show.Open();
        Lumadex::Unit::parray = m_show.Array(Lumadex::Unit::ArrayId);
        Lumadex::Function::parray = m_show.Array(Lumadex::Function::ArrayId);
    }

    CurrentShow& Show() { return m_show; }

private:
    CurrentShow m_show{{Lumadex::Function::ArrayId, Lumadex::Unit::ArrayId}};
};

} // namespace testsupport
