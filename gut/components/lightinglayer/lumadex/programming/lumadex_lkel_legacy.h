#pragma once

#include "lightinglayer/lumadex/programming/lumadex_lkel.h"

namespace qor {
class istream;
} // namespace qor

namespace Lumadex {

// Reads an element of an archive before version 14 in the form of its
// version: the value sequence up to 6, the packed words of 7 to 11, the
// registered streamers of 12; then the full ids that follow it in 6 to 11
// and, up to 9, the value conversion of the old 14th unit. Version 13
// holds no elements and fails the stream. An element that cannot be held
// (an id beyond its range, a type beyond the table, an effect stored
// locally) is read to its end and thrown as qor::runtime, so that a pack
// drops it and reads on.
void LoadLegacyLkel(qor::istream& s, Lkel& element);

// The full ids after an element of versions 6 to 11; an id beyond its
// field is logged and thrown as qor::runtime.
void LoadTranslatedIds(qor::istream& s, Lkel& element);

// Up to version 9 the values of the unit numbered 14 were stored four
// times larger; a value element of such a feature is brought down. A
// missing database, function or feature leaves the value alone.
void ConvertLegacyValue(qor::istream& s, Lkel& element);

// Refuses an element whose type is beyond the table, once its bytes are read.
void RefuseUnknownType(unsigned int type);

} // namespace Lumadex
