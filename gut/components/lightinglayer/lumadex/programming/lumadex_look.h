#pragma once

#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "system/os/oslog.h"
#include "system/xtti/glue.h"

namespace qor {
class istream;
class ostream;
class file_istream;
class file_ostream;
} // namespace qor

namespace Lumadex {

// The programming of a palette, scene or cue body: its elements in key
// order, each slot once, with two summaries that whoever builds or edits
// the elements keeps.
class Look {
public:
    static constexpr xtti::type_code TypeCode = 455;

    static xtti::member_map const member_list;

    Look() = default;

    // No elements, both flags false.
    void Clean();

    // The flags, then the elements; an archive of version 6 or 7 holds a
    // type id between them, read and dropped. Interim: the global look of
    // archives of version 5 and older and the merge of looks of tagged
    // archives of version 7 and older are left to the look builder and
    // merger; their elements are of the legacy forms, which are not read.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    Pack<Lkel> progPack;
    // Some element refers to a palette by embedding or expanding it.
    bool hasEmbedded = false;
    // Some element targets a fixture type, the global target or nothing, so
    // programs fixtures it does not name.
    bool hasGreedy = false;
};

// "Look" below "Lumadex".
Os::Log::Context const& LookLogContext();

// Keeps the unit and its registrations linked.
void LookLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Look);
