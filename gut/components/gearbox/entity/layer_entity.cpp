#include "gearbox/entity/layer_entity.h"

namespace GearBox {

// Out of line, so that the class's virtual table lives in the library.
LayerEntity::~LayerEntity() = default;
LayerStatusEntity::~LayerStatusEntity() = default;

} // namespace GearBox
