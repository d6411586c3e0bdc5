#include "gearbox/entity/fixture_entity.h"

namespace GearBox {

// Out of line, so that the class's virtual table lives in the library.
FixtureEntity::~FixtureEntity() = default;

} // namespace GearBox
