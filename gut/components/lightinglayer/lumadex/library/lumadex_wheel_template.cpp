/*
 * Gathers the distinct functions that a list of wheelsets names and registers the wheel types with
 * xtti. The registrations build on one another by type code: 1321 is the element of vector 1322,
 * whose typedef 1323 is the element of vector 1324, whose typedef 1325 types the preferences' one
 * member.
 */
#include "lightinglayer/lumadex/library/lumadex_wheel_template.h"

#include "system/xtti/containers.h"

namespace Lumadex {

FuncIdSet GetAllFunctions(WheelsetTemplates const& wheelsets)
{
    // A set, so wheels showing 5, 5 and the blank function give just 5.
    FuncIdSet functions;
    for (WheelsetTemplate const& wheelset : wheelsets)
        for (WheelTemplate const& wheel : wheelset)
            if (wheel.m_funcId != FuncId::BLANK && wheel.m_funcId != Comm::invalid_object_id)
                functions.insert(wheel.m_funcId);
    return functions;
}

// The empty body is enough: a call from another unit makes the linker take this one in.
void WheelTemplateLinkControl() {}

xtti::member_map const WheelTemplate::member_list = XTTI_MEMBERS(WheelTemplate, XTTI_MEMBER(m_funcId, 126, 2754));
xtti::member_map const WheelsetPrefs::member_list =
    XTTI_MEMBERS(WheelsetPrefs, XTTI_MEMBER(m_wheelsetTemplates, 1325, 2756));

} // namespace Lumadex

XTTI_CLASS(WheelTemplate, Lumadex::WheelTemplate, 1321, "WheelTemplate", Lumadex::WheelTemplate::member_list, lifecycle,
           class_compare, class_text);
XTTI_STD_CONTAINER(std_vectorTWheelTemplateT, Lumadex::WheelsetTemplate, 1322, "std::vector< WheelTemplate>", 1321);
xtti::typedef_reg WheelsetTemplate_reg(1323, 1322);
XTTI_STD_CONTAINER(std_vectorTWheelsetTemplateT, Lumadex::WheelsetTemplates, 1324, "std::vector< WheelsetTemplate>",
                   1323);
xtti::typedef_reg WheelsetTemplates_reg(1325, 1324);
XTTI_CLASS(WheelsetPrefs, Lumadex::WheelsetPrefs, 1326, "WheelsetPrefs", Lumadex::WheelsetPrefs::member_list, lifecycle,
           class_compare, class_text);
