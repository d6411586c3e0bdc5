#pragma once

#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The value one output of a driver takes for one combination of its inputs'
// ranges: dmxBase plus dmxRange across the position of input inputId within
// its range, the other way round when inverted, or dmxBase alone for a
// range of 0; nothing at all when isNoValue is set.
class DmxGenerator {
public:
    static constexpr xtti::type_code TypeCode = 234;
    static constexpr unsigned int NoInput = 0xFFFFFFFF;
    // Text archives before this version do not hold generators.
    static constexpr unsigned int FirstTextVersion = 4;

    static xtti::member_map const member_list;

    DmxGenerator();

    // The text form holds the comment, which is not read back; a text
    // archive before version 4 refuses the write.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    unsigned GetTypeCode_private() const { return TypeCode; }

    bool isNoValue = false;
    bool isInverted = false;
    unsigned short dmxBase = 0;
    unsigned short dmxRange = 0;
    // A constant generator (dmxRange 0) may name none.
    unsigned int inputId = NoInput;
    // Free text, not stored in binary forms.
    qor::gstring comment;
};

using DmxGenerators = qor::vector<DmxGenerator>;

} // namespace Lumadex

XTTI_DECLARE(Lumadex::DmxGenerator);
XTTI_DECLARE(Lumadex::DmxGenerators);
