#pragma once

#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "system/xtti/glue.h"

#include <vector>

namespace Lumadex {

// The function one encoder wheel shows; none is 0xFFFFFFFF.
class WheelTemplate {
public:
    static xtti::member_map const member_list;

    WheelTemplate() = default;
    explicit WheelTemplate(unsigned int funcId) : m_funcId(funcId) {}

    bool operator==(WheelTemplate const&) const = default;

    unsigned GetTypeCode_private() const { return 1321; }

    FuncId m_funcId;
};

// The wheels of one set, in order.
using WheelsetTemplate = std::vector<WheelTemplate>;
using WheelsetTemplates = std::vector<WheelsetTemplate>;

// A list of wheelsets, as user kinds and the preferences keep them.
class WheelsetPrefs {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 1326; }

    WheelsetTemplates m_wheelsetTemplates;
};

// Every function a wheel of the wheelsets names, each once; no function
// (0xFFFFFFFF) and the blank function are left out.
FuncIdSet GetAllFunctions(WheelsetTemplates const& wheelsets);

// Keeps this unit's registrations linked.
void WheelTemplateLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::WheelTemplate);
XTTI_DECLARE(Lumadex::WheelsetTemplate);
XTTI_DECLARE(Lumadex::WheelsetTemplates);
XTTI_DECLARE(Lumadex::WheelsetPrefs);
