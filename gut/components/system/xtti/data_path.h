#pragma once

// Data paths: the light form of data-tree addressing, lists of (data code,
// index) pairs without resolution.

#include "system/qorlib/vector.h"
#include "system/xtti/data_tree.h"

class DataPathNode : public DataElement {
public:
    // Stored in the layout of a tree node with mode, type and context 0, so
    // that a stored tree node reads as a path node.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);
};

class DataPath : public qor::vector<DataPathNode> {
public:
    static xtti::member_map const member_list;
};

class DataPathNodeTree : public qor::vector<DataPathNode> {
public:
    static xtti::member_map const member_list;
};

// Text dump: data code and index.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, DataPathNode const& node);

XTTI_DECLARE(DataPathNode);
XTTI_DECLARE(qor::vector<DataPathNode>);
XTTI_DECLARE(DataPath);
XTTI_DECLARE(DataPathNodeTree);
