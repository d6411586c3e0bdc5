#include "gearbox/entity/media_element.h"

namespace GearBox {

// Out of line, so that the class's virtual table lives in the library.
MediaElement::~MediaElement() = default;
EffectElement::~EffectElement() = default;
GenericElement::~GenericElement() = default;
MediaElements::~MediaElements() = default;

} // namespace GearBox
