#pragma once

#include "gearbox/model/fixture.h"
#include "system/qorlib/string.h"

#include "cloud/cloud_guid.h"

#include <QString>

namespace GearBox {

// What both adapters read and compare the same way.

// Narrow texts from Qt keep one byte per character, as the tree's do.
qor::cstring Latin1Text(QString const& text);

// As the server maps compare them: any two invalid ids are the same.
bool IsSameObject(cloud::Guid const& a, cloud::Guid const& b);

// The node's text at the path of the object's tree, or empty.
qor::cstring NodeText(Fixture& fixture, qor::cstring const& path);

} // namespace GearBox
