// A type body's DMX description in its plain binary form, as peers send it.
// Whatever reads as good is evaluable within its own records, and writes
// back in a form that reads whole as the same bytes.

#include "lightinglayer/lumadex/library/lumadex_dmx_driver.h"
#include "testsupport/fuzz/PlainForms.h"

namespace {

using testsupport::fuzz::PlainForms;

xtti::type_reg const& Registration()
{
    return xtti::TypeReg(Lumadex::DmxDrivers::TypeCode);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Lumadex::DmxDrivers drivers;
    if (!PlainForms::ReadWhole(Registration(), PlainForms::Bytes(data, data + size), &drivers))
        return 0;
    testsupport::fuzz::Check(drivers.Fault() == nullptr, "a driver set read as good cannot be evaluated");
    for (Lumadex::DmxDriver const& driver : drivers.dmxDriverVec)
        testsupport::fuzz::Check(driver.Fault() == nullptr, "a driver read as good cannot be evaluated");
    PlainForms::Bytes const once = PlainForms::Written(Registration(), &drivers);
    Lumadex::DmxDrivers again;
    testsupport::fuzz::Check(PlainForms::ReadWhole(Registration(), once, &again),
                             "a set's own form does not read whole");
    testsupport::fuzz::Check(PlainForms::Written(Registration(), &again) == once,
                             "a set's own form does not read back as itself");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Lumadex::DmxDrivers drivers;
    drivers.dmxPatchPoints.push_back(Lumadex::DmxPatchPoint{Lumadex::DmxPatchPointId::Fixture, 3});
    for (unsigned int offset : {0u, 2u}) {
        drivers.dmxOutRecs.push_back(Lumadex::DmxOutRec());
        drivers.dmxOutRecs.back().dmxChannelOffsets.push_back(offset);
    }
    // Two inputs of 2 and 3 ranges, two outputs: six blocks of two generators.
    Lumadex::DmxDriver driver;
    driver.dmxDriverInputs.push_back(Lumadex::DmxDriverInput{0, 1, {}});
    driver.dmxDriverInputs.push_back(Lumadex::DmxDriverInput{1, 2, {}});
    driver.dmxDriverOutputs.push_back(Lumadex::DmxDriverOutput{0});
    driver.dmxDriverOutputs.push_back(Lumadex::DmxDriverOutput{1});
    for (unsigned int i = 0; i < 12; ++i) {
        Lumadex::DmxGenerator generator;
        generator.dmxBase = static_cast<unsigned short>(i * 20);
        generator.dmxRange = i % 3 == 0 ? 0 : 19;
        generator.inputId = i % 2;
        generator.isInverted = i % 4 == 1;
        driver.dmxGenerators.push_back(generator);
    }
    driver.dmxDriverType = driver.Shape();
    drivers.dmxDriverVec.push_back(driver);
    seeds.Add("drivers", PlainForms::Written(Registration(), &drivers));
    Lumadex::DmxDrivers const empty;
    seeds.Add("empty", PlainForms::Written(Registration(), &empty));
}
