#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "lightinglayer/lumadex/library/lumadex_dmx_driver.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"

#include <initializer_list>

namespace testsupport {

// A type body of one DMX patch point of that many channels, owning the
// parameters of those ids in order.
inline Lumadex::TypeBody* PatchBody(unsigned int footprint, std::initializer_list<unsigned int> parameters = {},
                                    Lumadex::DmxPatchPointId point = Lumadex::DmxPatchPointId::Fixture)
{
    auto* body = new Lumadex::TypeBody;
    body->drivers.dmxDrivers.dmxPatchPoints.push_back(Lumadex::DmxPatchPoint{point, footprint});
    for (unsigned int id : parameters)
        body->ownedParamIds.push_back(id);
    return body;
}

} // namespace testsupport
