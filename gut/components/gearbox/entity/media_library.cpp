#include "gearbox/entity/media_library.h"

namespace GearBox {

// Out of line, so that the class's virtual table lives in the library.
MediaLibrary::~MediaLibrary() = default;
MediaLibraries::~MediaLibraries() = default;

} // namespace GearBox
