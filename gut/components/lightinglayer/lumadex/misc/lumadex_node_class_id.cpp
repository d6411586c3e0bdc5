/*
 * Converts a node class's type code to its display name and back through one small table that is
 * searched linearly in both directions. Codes outside the table take their name from the type
 * registry, so writing can produce text that reading turns into 0. The stream operators for both
 * character widths go through the shared Write and Read templates, and the registrations at the
 * end make the class known to xtti.
 */
#include "lightinglayer/lumadex/misc/lumadex_node_class_id.h"

#include "lightinglayer/lumadex/misc/lumadex_text_line.h"
#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"

namespace Lumadex {

namespace {

struct ClassName {
    xtti::type_code code;
    wchar_t const* name;
};

// The logical node base (6) is named by its registered type name alone.
constexpr ClassName class_names[] = {
    {0, L"Unassigned Type"}, {281, L"Processor Unit"}, {282, L"IO Processor"}, {283, L"Console"},    {284, L"Server"},
    {287, L"DMX Processor"}, {288, L"RX 240"},         {289, L"RX 1300"},      {974, L"Visualizer"}, {1133, L"RX 5200"},
};

template <class T>
qor::text_base<T>& Write(qor::text_base<T>& t, LogicalNodeClassId const& id)
{
    // The wide characters go in one by one, so the same loop serves narrow and wide texts.
    for (wchar_t c : id.ToString())
        t.inserter(c);
    return t;
}

template <class T>
qor::text_base<T>& Read(qor::text_base<T>& t, LogicalNodeClassId& id)
{
    t.eatwhite();
    id.FromString(TakeLine(t));
    return t;
}

} // namespace

qor::gstring LogicalNodeClassId::ToString() const
{
    for (ClassName const& entry : class_names)
        if (entry.code == m_type)
            return entry.name;
    // Code 6, for example, has no table entry and gets its registered name, which FromString would
    // read back as 0.
    return qor::gstring(xtti::TypeReg(m_type).name);
}

bool LogicalNodeClassId::FromString(qor::gstring const& name)
{
    for (ClassName const& entry : class_names)
        if (name == entry.name) {
            m_type = entry.code;
            return true;
        }
    m_type = 0;
    return false;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, LogicalNodeClassId const& id)
{
    return Write(t, id);
}
qor::text_base<char>& operator<<(qor::text_base<char>& t, LogicalNodeClassId const& id)
{
    return Write(t, id);
}
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, LogicalNodeClassId& id)
{
    return Read(t, id);
}
qor::text_base<char>& operator>>(qor::text_base<char>& t, LogicalNodeClassId& id)
{
    return Read(t, id);
}

} // namespace Lumadex

xtti::member_map const Lumadex::LogicalNodeClassId::member_list =
    XTTI_MEMBERS(Lumadex::LogicalNodeClassId, XTTI_MEMBER(m_type, 86, 262));
XTTI_CLASS(Lumadex_LogicalNodeClassId, Lumadex::LogicalNodeClassId, 293, "LogicalNodeClassId",
           Lumadex::LogicalNodeClassId::member_list, lifecycle, class_compare, text);
