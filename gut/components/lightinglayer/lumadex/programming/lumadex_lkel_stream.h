#pragma once

#include "lightinglayer/lumadex/programming/lumadex_lkel.h"

namespace qor {
class istream;
class ostream;
} // namespace qor

namespace Lumadex::v14 {

// The stored form of a look element in archives of version 14 and later: a
// record per section, each a byte id, a byte length and a payload of
// little-endian fields, closed by the record 255 of length 0. A reader
// passes over records it does not know and those of a length it does not
// expect, so that records can be added or widened. On a tagged stream the
// ids of fixtures, groups, types, palettes, effect curves and plots are
// translated through the stream's database.
class LkelSubStreamer {
public:
    static constexpr unsigned int EndId = 255;

    // The newest records: basic or slim data, the timing, the setting, the
    // end. Below archive version 14 elements are not written.
    static void writeStream(qor::ostream& s, Lkel const& element);
    // Starts from a cleared element. An element type outside the table
    // fails the stream, which ends the element at the failed read.
    static void readStream(qor::istream& s, Lkel& element);
    // Passes over `length` bytes of a record's payload.
    static void consume(qor::istream& s, unsigned int length);
};

} // namespace Lumadex::v14
