#include "lightinglayer/lumadex/basics/lumadex_string_list.h"

#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/containers.h"

#include <new>

StringList::StringList(StringList const& other) : Comm::Object(other), StringNodeList()
{
    AppendCopies(*this, other);
}

void AppendCopies(StringNodeList& to, StringNodeList const& from)
{
    for (StringNode const& node : from)
        to.push_back(new StringNode(node.value));
}

void StringListLinkControl() {}

namespace {

StringNode const& NodeOf(void const* p)
{
    return *static_cast<StringNode const*>(p);
}
StringNode& NodeOf(void* p)
{
    return *static_cast<StringNode*>(p);
}
StringNodeList const& ListOf(void const* p)
{
    return *static_cast<StringNodeList const*>(p);
}
StringNodeList& ListOf(void* p)
{
    return *static_cast<StringNodeList*>(p);
}

// A string's display text, compare and binary form are the wide string's.
xtti::type_reg const& WideReg()
{
    return xtti::TypeReg(42);
}

constexpr xtti::type_code node_code = 678;

} // namespace

// A node: its string as the wide string is stored, except in text archives,
// where its value is the whole string, leading blanks and line breaks kept.
std::int32_t StringNode_compare(void const* a, void const* b, xtti::type_reg const&)
{
    return WideReg().compare(&NodeOf(a).value, &NodeOf(b).value, WideReg());
}
void StringNode_to_text(qor::text_base<wchar_t>& t, void const* p, xtti::type_reg const&)
{
    WideReg().to_text(t, &NodeOf(p).value, WideReg());
}
void StringNode_from_text(qor::text_base<wchar_t>& t, void* p, xtti::type_reg const&)
{
    WideReg().from_text(t, &NodeOf(p).value, WideReg());
}
void StringNode_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    s << NodeOf(p).value;
}
void StringNode_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    s >> NodeOf(p).value;
}
void StringNode_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& r)
{
    xtti::save_value_element(s, r, NodeOf(p).value.c_str());
}
void StringNode_load_text(qor::file_istream& s, void* p, xtti::type_reg const& r)
{
    NodeOf(p).value = xtti::load_value_element(s, r);
}
XTTI_VALUE(StringNode, StringNode, 678, "qor::dlist_object<qor::gstring>", lifecycle, user_compare, user_to_text,
           user_from_text, user_save, user_load, user_save_text, user_load_text);

// The list: it owns its nodes, so a copy copies every one.
void StringNodeList_pctor(void* p, xtti::type_reg const&)
{
    if (p)
        ::new (p) StringNodeList();
}
void StringNodeList_pdtor(void* p, xtti::type_reg const&)
{
    if (p)
        ListOf(p).~StringNodeList();
}
void* StringNodeList_ctor(xtti::type_reg const&)
{
    return new StringNodeList();
}
void StringNodeList_dtor(void* p, xtti::type_reg const&)
{
    delete &ListOf(p);
}
void* StringNodeList_cpyctor(void const* src, xtti::type_reg const&)
{
    auto* list = new StringNodeList();
    AppendCopies(*list, ListOf(src));
    return list;
}
void StringNodeList_pcpyctor(void* dst, void const* src, xtti::type_reg const&)
{
    if (dst)
        AppendCopies(*::new (dst) StringNodeList(), ListOf(src));
}
void StringNodeList_ass(void* dst, void const* src, xtti::type_reg const&)
{
    if (dst == src)
        return;
    ListOf(dst).clear();
    AppendCopies(ListOf(dst), ListOf(src));
}
void* StringNodeList_get_void(unsigned i, void*& cursor, unsigned& ci, void const* c, xtti::type_reg const& r)
{
    return xtti::container_get_void<StringNodeList>(i, cursor, ci, c, r);
}

// Nodes travel as objects; one that reads as none is passed over.
void StringNodeList_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    StringNodeList const& list = ListOf(p);
    s << list.size();
    for (StringNode const& node : list)
        xtti::save_object(s, &node, node_code, node_code);
    if (s.m_tagged)
        s.save_tag(qor::tag_delimit);
}
void StringNodeList_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    StringNodeList& list = ListOf(p);
    unsigned int count = 0;
    s >> count;
    list.clear();
    // Every stored node takes at least its type tag and code.
    if (!s.igood() || !xtti::container_detail::count_fits<StringNode>(s, count, 4))
        return;
    for (unsigned int i = 0; i < count && s.igood(); ++i)
        if (void* node = xtti::load_object(s, node_code))
            list.push_back(static_cast<StringNode*>(node));
    if (s.igood() && s.m_tagged)
        s.load_tag(qor::tag_delimit);
}
void StringNodeList_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& r)
{
    StringNodeList const& list = ListOf(p);
    s.save_element_start(r.name, r.code);
    s.save_attribute(L"size", list.size());
    s.save_attribute_end();
    for (StringNode const& node : list)
        xtti::save_object_text(s, &node, node_code, node_code);
    s.save_element_end(r.name);
}
void StringNodeList_load_text(qor::file_istream& s, void* p, xtti::type_reg const& r)
{
    StringNodeList& list = ListOf(p);
    s.load_element_start(r.name, r.code);
    unsigned int count = 0;
    s.load_attribute(L"size", count);
    s.load_attribute_end();
    list.clear();
    if (!s.igood() || !xtti::container_detail::count_fits<StringNode>(s, count))
        return;
    for (unsigned int i = 0; i < count && s.igood(); ++i)
        if (void* node = xtti::load_object_text(s, node_code))
            list.push_back(static_cast<StringNode*>(node));
    if (s.igood())
        s.load_element_end(r.name);
}
// The registry's compare and texts of containers, which walk the nodes.
#define XTTI_DEFINE_container_ops(prefix, T)
#define XTTI_SET_container_ops(prefix, T)                                                                              \
    s.glue.compare = &xtti::container_compare;                                                                         \
    s.glue.to_text = &xtti::container_to_text;                                                                         \
    s.glue.from_text = &xtti::container_from_text;
XTTI_REGISTER_(StringNodeList, StringNodeList, 679, "qor::owner_dlist<qor::dlist_object<qor::gstring> >",
               xtti::reg_spec(), nullptr, nullptr, node_code, user_pctor, user_pdtor, user_ctor, user_dtor,
               user_cpyctor, user_pcpyctor, user_ass, user_save, user_load, user_save_text, user_load_text,
               user_get_void, container_ops)
XTTI_TYPE_CODE(StringNodeList, 679)

xtti::member_map const StringList::member_list =
    XTTI_MEMBERS(StringList, XTTI_BASE(Comm::Object, 54, 1500, L"Comm::Object"),
                 XTTI_BASE(StringNodeList, 679, 1501, L"qor::owner_dlist<qor::dlist_object<qor::gstring> >"));
XTTI_CLASS(StringList, StringList, 680, "StringList", StringList::member_list, ctor, dtor, cpyctor);
