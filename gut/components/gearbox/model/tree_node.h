#pragma once

#include "cloud/cloud_guid.h"

#include "system/qorlib/string.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace qor {
class istream;
class ostream;
template <class T>
class text_base;
} // namespace qor

namespace GearBox {

class TreeNodeArena;
class TreeNodeList;

// The declared type of a node's value, which is always held as text; the
// codes travel in the stream and message forms.
enum ValueTypes : std::int32_t {
    Undefined = 0,
    Float = 1,
    Int = 2,
    UnsignedInt = 3,
    UnsignedInt64 = 4,
    Double = 5,
    Int64 = 6,
    CString = 7,
    WString = 8,
    Tree = 9,
};

// A node of the tree that holds what is known of one media server: a key
// among its siblings, a typed text value and children in key order. Owned
// through shared references; a parent owns its children and a child only
// points back, so a tree lives as long as its top node is held.
//
// A tree takes no lock of its own: its owner serialises every access.
class TreeNode : public std::enable_shared_from_this<TreeNode> {
public:
    using Ptr = std::shared_ptr<TreeNode>;
    // By byte-wise key order, so that every walk and stream goes in it;
    // looked up by views of a path's segments without copying them.
    using Children = std::map<qor::cstring, Ptr, std::less<>>;

    // Bounds of the stream form: a child record takes at least four 32-bit
    // fields, and a tree no deeper than this is read.
    static constexpr unsigned int MinRecordBytes = 16;
    static constexpr unsigned int MaxReadDepth = 64;

    TreeNode();
    explicit TreeNode(qor::cstring const& key);
    TreeNode(qor::cstring const& key, cloud::Guid const& guid);
    TreeNode(qor::cstring const& key, qor::cstring const& path, cloud::Guid const& guid);
    // Shares the children and the parent link; the copy has no stored path.
    TreeNode(TreeNode const& other);
    // Keeps this node's stored path.
    TreeNode& operator=(TreeNode const& other);
    virtual ~TreeNode();

    // A new node under this node's fixture guid.
    virtual Ptr Create(qor::cstring const& key);
    virtual Ptr Create(qor::cstring const& key, qor::cstring const& path);

    static qor::cstring const& EscapeCharacter();
    static qor::cstring const& PathNodeSeparator();
    static qor::cstring const& ParentNodePath();
    static qor::cstring const& RootNodePath();
    static qor::cstring const& SelfNodePath();
    // A path cut into tokens: "//", "/", "..", "." or a segment, whose
    // escape characters stay in it.
    static std::vector<qor::cstring> Tokens(qor::cstring const& path);
    // How many of those tokens are steps (a segment, ".." or "."), counted
    // without copying any.
    static std::size_t StepCount(std::string_view path);

    // Text equal to the value changes nothing, not even the type.
    void SetValue(qor::cstring const& text, ValueTypes type);
    void SetValue(qor::cstring const& text);
    // Each character narrowed to its low byte, type "wstring".
    void SetValue(qor::gstring const& text);
    // Decimal through the wide form: type "wstring".
    void SetValue(int value);
    void SetValue(unsigned int value);
    void SetValue(unsigned long long value);
    // By path, with nodes made on the way when create is set; false when
    // the path leads nowhere.
    bool SetValue(qor::cstring const& path, qor::cstring const& text, bool create);
    bool SetValue(qor::cstring const& path, qor::gstring const& text, bool create);
    bool SetValue(qor::cstring const& path, unsigned int value, bool create);
    bool SetValue(qor::cstring const& path, unsigned long long value, bool create);
    // Never creates.
    void SetValue(qor::cstring const& path, int value);

    qor::cstring const& GetValueAsCString() const { return m_value; }
    // 0, with a Warning, when the value is not a whole decimal number in range.
    std::int32_t GetValueAsInt() const;
    std::uint32_t GetValueAsUnsignedInt() const;
    // Quietly: false, with `value` untouched, unless the whole value is
    // decimal digits (no sign) within 32 bits, as a show link holds its id.
    bool ReadUnsignedInt(std::uint32_t& value) const;
    ValueTypes GetValueType() const { return m_valueType; }
    static qor::cstring GetTypeString(ValueTypes type);

    qor::cstring const& GetKey() const { return m_key; }
    Ptr GetParent() const { return m_parent.lock(); }
    Children const& GetChildren() const { return m_children; }

    void AddChild(Ptr const& child);
    void RemoveFromParent(bool recursive);
    void Remove(qor::cstring const& path);
    bool HasChildren() const { return !m_children.empty(); }
    // The leaf children, rebuilt; the const form gives the last one built.
    Children const& GetAttributes();
    Children const& GetAttributes() const;

    cloud::Guid const& GetFixtureGuid() const { return m_fixtureGuid; }
    void SetFixtureGuid(cloud::Guid const& guid) { m_fixtureGuid = guid; }
    // Computed once, then the stored path.
    qor::cstring const& GetAbsolutePath();

    Ptr ResolvePath(qor::cstring const& path, bool create);
    // The same, telling whether the node reached existed before.
    Ptr ResolvePath(qor::cstring const& path, bool create, bool& existed);
    Ptr Find(qor::cstring const& path);
    bool Exists(qor::cstring const& path) { return Find(path) != nullptr; }
    TreeNodeList Enumerate(qor::cstring const& path);
    // As Find, but a last segment that names no child is a pattern: the
    // children whose whole key matches it, in key order.
    TreeNodeList Search(qor::cstring const& path);

    // This node and, below the depth limit (0: none), its children.
    void Write(qor::ostream& stream, unsigned int depth, unsigned int limit) const;
    // False, with the stream failed and this node unchanged, unless the
    // whole record and its subtree were read.
    bool Read(qor::istream& stream);

    void Print(qor::text_base<char>& text, unsigned int depth, unsigned int limit) const;
    void PrintNesting(qor::text_base<char>& text, unsigned int depth) const;
    qor::cstring ToString() const;

private:
    // One record and its subtree into this node, which no one else holds
    // yet; false, with the stream failed, at the first fault.
    bool ReadInto(qor::istream& stream, unsigned int depth);
    void WriteNode(qor::ostream& stream, unsigned int depth, unsigned int limit, bool debug) const;
    // A child that was never in a tree; the second form where its key goes,
    // before `place`, which holds no node of that key.
    void AttachFresh(Ptr child);
    void AttachFresh(Ptr child, Children::const_iterator place);
    // Out of the parent, and with recursive each node below out of its own.
    void Detach(bool recursive);
    // A node that a resolution made on its way, hung into `parent` before
    // `place`; one made by keys alone (`fromKeys`) marks the nodes above it,
    // unless one made before it on the way (`madeHere`) did. The node made.
    static TreeNode* AttachMade(TreeNode& parent, Children::const_iterator place, Ptr made, bool fromKeys,
                                bool& madeHere);
    class Trace;
    TreeNode* Walk(std::string_view path, bool create, Trace* trace, bool* existed);
    TreeNode* Resolve(qor::cstring const& path, bool create, bool& existed);
    // The node that a path of the root marker and plain keys names, found
    // by its keys alone; null when one is missing.
    TreeNode* FindFromTop(std::string_view path);
    // Walk's resolution of such a path, with the nodes made on the way when
    // create is set, without its token walk; `made` is the path as far as
    // it led.
    TreeNode* ResolveFromTop(std::string_view path, bool create, bool& existed, std::string_view& made);

    // "//" and the keys up to the first node without one, as the links are now.
    qor::cstring KeyPath() const;
    // A node made by a walk from the top through keys alone holds no path
    // text: its path is its keys' until its place or a key above it changes,
    // and these turn it into text first. KeepPaths does it for the node and
    // every node below; KeepSurvivingPaths, for a node about to be taken
    // apart or freed, only for the nodes below that someone else holds.
    void KeepPaths();
    void KeepSurvivingPaths();
    // For a child about to leave its place in this node's children.
    static void KeepPathsOfLeaving(Ptr const& child);
    // Marks this node and the nodes above it as having such a node below.
    void MarkPathsFromKeys();
    qor::cstring& StoredPath();
    // The arena this node's children are made in: its own, or the one of the
    // node that made it.
    TreeNodeArena* Arena();
    template <class... Args>
    Ptr MakeNode(Args const&... args);

    // What the walks and the stream form read of every node comes first, so
    // that a node's record lies in as few cache lines as can hold it.
    qor::cstring m_key;
    qor::cstring m_value;
    Children m_children;
    ValueTypes m_valueType = Undefined;
    // The path is "//" and the keys (see KeepPaths).
    bool m_pathFromKeys = false;
    // Some node below may have m_pathFromKeys; never so without this on
    // every node above it.
    bool m_pathsFromKeysBelow = false;
    // A copy's children link back to the original, not to it: a walk
    // through it cannot take its path from the keys.
    bool m_sharesChildren = false;
    // The arena was made for this node, which holds it.
    bool m_holdsArena = false;
    cloud::Guid m_fixtureGuid;
    std::weak_ptr<TreeNode> m_parent;
    // A path given as text and the leaves as last rebuilt: few nodes have
    // either, and every node of a large tree pays for what it holds.
    struct Extra {
        qor::cstring path;
        Children attributes;
    };
    std::unique_ptr<Extra> m_extra;
    TreeNodeArena* m_arena = nullptr;
};

// `node` and every node below it that has children, parents before their
// descendants in key order; leaves never.
void GetChildren(TreeNode::Ptr const& node, std::vector<TreeNode::Ptr>& nodes);

} // namespace GearBox
