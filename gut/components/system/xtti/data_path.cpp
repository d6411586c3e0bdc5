/*
 * Saves and loads path nodes, in binary and as text, and registers them and their containers with
 * the type system. A node's own data is the code and index of its DataElement base; the mode, type
 * and context stored beside them are written as 0 and not kept on reading. Comparing nodes or
 * parsing them from plain text throws.
 */
#include "system/xtti/data_path.h"

#include "system/qorlib/exception.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/containers.h"

namespace {

constexpr xtti::type_code path_node_code = 69;
constexpr xtti::type_code path_vector_code = 89;
constexpr xtti::type_code path_node_tree_code = 90;

xtti::type_reg const& path_base_type()
{
    // The typed null pointer serves to select the type code of DataElement; no object is needed.
    return xtti::TypeReg(get_type_code(static_cast<DataElement const*>(nullptr)));
}

} // namespace

void DataPathNode::save(qor::ostream& s) const
{
    xtti::save_class(s, static_cast<DataElement const*>(this), path_base_type());
    // The widths matter: one unsigned short and two unsigned ints are what DataTreeNode::save
    // writes for mode, type code and context, and what load below reads.
    s << static_cast<unsigned short>(0);
    s << static_cast<unsigned int>(0);
    s << static_cast<unsigned int>(0);
}

void DataPathNode::load(qor::istream& s)
{
    xtti::load_class(s, static_cast<DataElement*>(this), path_base_type());
    unsigned short mode = 0;
    unsigned int ignored = 0;
    s >> mode >> ignored >> ignored;
    // A path node written by save has mode 0 and ends here. With the nested bit set, the stream
    // still holds a subtree, and leaving it unread would make the next read start in the middle of
    // it.
    if (!s.igood() || !(mode & DataTreeNode::nested))
        return;
    // A tree node's subtree: read and dropped, a path node has none.
    xtti::type_reg const* stored = nullptr;
    if (void* object = xtti::load_object(s, path_node_tree_code, &stored))
        xtti::destroy_object(object, path_node_tree_code, *stored);
}

// The zeros come first here, as attributes, and the base follows as content, the reverse of the
// binary order. load_text has to keep to the same sequence.
void DataPathNode::save_text(qor::file_ostream& s) const
{
    s.save_element_start("DataPathNode", path_node_code);
    s.save_attribute(L"mode", 0u);
    s.save_attribute(L"type_code", 0u);
    s.save_attribute(L"contextTypeCode", 0u);
    s.save_attribute_end();
    xtti::save_class_text(s, static_cast<DataElement const*>(this), path_base_type());
    s.save_element_end("DataPathNode");
}

void DataPathNode::load_text(qor::file_istream& s)
{
    s.load_element_start("DataPathNode", path_node_code);
    // save_text writes no subtree, so the mode needs no look here, unlike in load.
    unsigned ignored = 0;
    s.load_attribute(L"mode", ignored);
    s.load_attribute(L"type_code", ignored);
    s.load_attribute(L"contextTypeCode", ignored);
    s.load_attribute_end();
    xtti::load_class_text(s, static_cast<DataElement*>(this), path_base_type());
    if (!s.igood())
        return;
    s.load_element_end("DataPathNode");
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, DataPathNode const& node)
{
    dump_element(text, node);
    return text;
}

xtti::member_map const DataPath::member_list =
    XTTI_MEMBERS(DataPath, XTTI_BASE(qor::vector<DataPathNode>, path_vector_code, 38, L"qor::vector<DataPathNode>"));
xtti::member_map const DataPathNodeTree::member_list = XTTI_MEMBERS(
    DataPathNodeTree, XTTI_BASE(qor::vector<DataPathNode>, path_vector_code, 37, L"qor::vector<DataPathNode>"));

// Path nodes have no defined order and no parsed form.
std::int32_t DataPathNode_compare(void const*, void const*, xtti::type_reg const&)
{
    throw qor::invalid(L"DataPathNode values have no order");
}

void DataPathNode_from_text(qor::text_base<wchar_t>&, void*, xtti::type_reg const&)
{
    throw qor::invalid(L"DataPathNode cannot be parsed from text");
}

XTTI_VALUE(DataPathNode, DataPathNode, path_node_code, "DataPathNode", lifecycle, stream, text_stream, to_text,
           user_compare, user_from_text);
XTTI_VECTOR(qor_vectorTDataPathNodeT, qor::vector<DataPathNode>, path_vector_code, "qor::vector<DataPathNode>",
            path_node_code)
XTTI_CLASS(DataPathNodeTree, DataPathNodeTree, path_node_tree_code, "DataPathNodeTree", DataPathNodeTree::member_list,
           lifecycle, container_api);
XTTI_CLASS(DataPath, DataPath, 93, "DataPath", DataPath::member_list, lifecycle, container_api);
