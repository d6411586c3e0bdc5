#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/static_vector.h"
#include "system/xtti/glue.h"

#include <initializer_list>
#include <list>

namespace Lumadex {

// The function on each encoder wheel of one wheelset.
class WheelSetTemplate : public qor::static_vector<FuncId, 4> {
public:
    static constexpr unsigned int WHEELSET_SIZE = 4;

    static xtti::member_map const member_list;

    // Four wheels without a function.
    WheelSetTemplate() { init(WHEELSET_SIZE); }
    WheelSetTemplate(std::initializer_list<unsigned int> ids)
    {
        for (unsigned int id : ids)
            if (resize(size() + 1))
                (*this)[size() - 1] = id;
    }

    unsigned GetTypeCode_private() const { return 307; }
};

// A list owns its templates; a copy copies every one.
using WheelSetTemplates = std::list<WheelSetTemplate>;

// One list of wheelsets per kind of "IPCBETL".
class WheelKindTemplates : public qor::static_vector<WheelSetTemplates, 7> {
public:
    static constexpr unsigned int NUM_WHEELKINDS = 7;

    static xtti::member_map const member_list;

    WheelKindTemplates() { init(NUM_WHEELKINDS); }

    unsigned GetTypeCode_private() const { return 311; }
};

class WheelPrefs {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 312; }

    WheelKindTemplates templates;
};

} // namespace Lumadex

using Lumadex_FuncIdWheels = qor::static_vector<Lumadex::FuncId, Lumadex::WheelSetTemplate::WHEELSET_SIZE>;
using Lumadex_WheelKindLists =
    qor::static_vector<Lumadex::WheelSetTemplates, Lumadex::WheelKindTemplates::NUM_WHEELKINDS>;

XTTI_DECLARE(Lumadex_FuncIdWheels);
XTTI_DECLARE(Lumadex::WheelSetTemplate);
XTTI_DECLARE(Lumadex::WheelSetTemplates);
XTTI_DECLARE(Lumadex_WheelKindLists);
XTTI_DECLARE(Lumadex::WheelKindTemplates);
XTTI_DECLARE(Lumadex::WheelPrefs);
