#pragma once

// Header-only: include from tests, benchmarks and fuzz targets that link
// liblumadex.

#include "lightinglayer/lumadex/programming/lumadex_selection.h"

#include <initializer_list>

namespace testsupport {

// The fixtures selected in the order given.
inline Lumadex::Selection SelectionOf(std::initializer_list<unsigned int> fixtures)
{
    Lumadex::Selection selection;
    Lumadex::PackBuilder<Lumadex::SelEl> builder;
    unsigned int order = 0;
    for (unsigned int fixture : fixtures)
        builder.Append(Lumadex::SelEl(fixture, order++));
    builder.Finish(selection.selPack);
    return selection;
}

} // namespace testsupport
