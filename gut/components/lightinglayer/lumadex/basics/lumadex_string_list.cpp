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

// A string's display text, compare and binary form are the wide string's.
xtti::type_reg const& WideReg()
{
    return xtti::TypeReg(42);
}

constexpr xtti::type_code node_code = 678;

} // namespace

void AppendCopies(StringNodeList& to, StringNodeList const& from)
{
    xtti::owned_list<StringNodeList>::append_copies(to, from, node_code);
}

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

// The list: it owns its nodes, so a copy copies every one; nodes travel as
// objects, and one that reads as none is passed over.
XTTI_OWNED_LIST(StringNodeList, StringNodeList, 679, "qor::owner_dlist<qor::dlist_object<qor::gstring> >", node_code)

xtti::member_map const StringList::member_list =
    XTTI_MEMBERS(StringList, XTTI_BASE(Comm::Object, 54, 1500, L"Comm::Object"),
                 XTTI_BASE(StringNodeList, 679, 1501, L"qor::owner_dlist<qor::dlist_object<qor::gstring> >"));
XTTI_CLASS(StringList, StringList, 680, "StringList", StringList::member_list, ctor, dtor, cpyctor);
