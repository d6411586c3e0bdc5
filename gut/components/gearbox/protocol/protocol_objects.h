#pragma once

#include "gearbox/model/fixture.h"

#include "cloud/cloud_guid.h"
#include "system/qorlib/string.h"

namespace GearBox {

// How the manager's operations find a server's objects.

// The object in the model's store, or an empty handle (also while the store
// is down).
HFixture ObjectOf(Guid const& id);
// The linked object a protocol object names at '//Product/Fixture/Id', or
// an empty handle.
HFixture LinkedObjectOf(Fixture& server);
// "001b210a3c4d:7", as the trees store ids.
qor::cstring GuidText(Guid const& id);

} // namespace GearBox
