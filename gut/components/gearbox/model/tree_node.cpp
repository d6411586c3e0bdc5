/*
 * Keeps a tree of keyed nodes in which a parent holds its children through shared pointers and a
 * child knows its parent only weakly. Resolve and Find follow a plain path from the top key by key
 * and leave other forms to the token walk; with create set, missing nodes are made on the way. A
 * node whose keys spell out its path stores no path text, so the nodes above it are marked, and
 * code about to change a key or a link has those paths stored first. Streams carry a node before
 * its children, and reading fills a separate node before anything here changes.
 */
#include "gearbox/model/tree_node.h"

#include "gearbox/model/gearbox_log.h"
#include "gearbox/model/tree_node_arena.h"
#include "gearbox/model/tree_node_list.h"

#include "system/qorlib/byte_order.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <QRegularExpression>
#include <QString>

#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

namespace GearBox {

namespace {

// The whole text as a decimal number with an optional sign, within T.
template <class T>
bool ParseWholeDecimal(qor::cstring const& text, T& result)
{
    char const* first = text.data();
    char const* const last = text.data() + text.size();
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    // Only a digit may follow the sign, so "", "+" and "+-5" end here. The result is written on
    // success alone; a failed parse leaves the caller's value as it was.
    if (first == last || *first < '0' || *first > '9')
        return false;
    unsigned long long magnitude = 0;
    auto const [end, error] = std::from_chars(first, last, magnitude);
    // A number too large for unsigned long long shows in the error, and trailing text in the end
    // pointer: "12x" stops at the x.
    if (error != std::errc() || end != last)
        return false;
    if (negative) {
        if constexpr (std::numeric_limits<T>::is_signed) {
            // The negative side reaches one further than the positive. For 32 bits "-2147483648"
            // has the magnitude max + 1 and passes, while "-2147483649" is refused.
            if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1)
                return false;
            result = static_cast<T>(-static_cast<long long>(magnitude));
            return true;
        } else {
            // An unsigned target takes "-0" as 0 and refuses "-1".
            if (magnitude != 0)
                return false;
            result = 0;
            return true;
        }
    }
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
        return false;
    result = static_cast<T>(magnitude);
    return true;
}

// Keeps the low byte of each character and drops the rest, so a character 0x0141 comes out as
// 0x41.
qor::cstring Narrowed(qor::gstring const& text)
{
    qor::cstring narrow(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        narrow[i] = static_cast<char>(static_cast<unsigned char>(static_cast<std::uint32_t>(text[i]) & 0xFF));
    return narrow;
}

} // namespace

TreeNode::TreeNode() : m_value("0") {}

TreeNode::TreeNode(qor::cstring const& key) : m_key(key), m_value("0") {}

TreeNode::TreeNode(qor::cstring const& key, cloud::Guid const& guid) : m_key(key), m_fixtureGuid(guid) {}

TreeNode::TreeNode(qor::cstring const& key, qor::cstring const& path, cloud::Guid const& guid)
    : m_key(key), m_fixtureGuid(guid)
{
    if (!path.empty())
        StoredPath() = path;
}

// Copies the map, not the nodes in it: both nodes then hold the same children, whose m_parent
// still leads to the original. The copy names the original's parent as its own but is not entered
// in that parent's map, which Detach has to allow for. A stored path is not taken over, only the
// gathered attributes.
TreeNode::TreeNode(TreeNode const& other)
    : std::enable_shared_from_this<TreeNode>(), m_key(other.m_key), m_value(other.m_value),
      m_children(other.m_children), m_valueType(other.m_valueType), m_sharesChildren(true),
      m_fixtureGuid(other.m_fixtureGuid), m_parent(other.m_parent)
{
    if (other.m_extra && !other.m_extra->attributes.empty())
        m_extra = std::make_unique<Extra>(Extra{qor::cstring(), other.m_extra->attributes});
}

TreeNode& TreeNode::operator=(TreeNode const& other)
{
    // Without this test a self-assignment would clear the attributes it is about to copy and mark
    // the node as sharing its children.
    if (this == &other)
        return *this;
    // The key, the place and the children change under the paths.
    KeepPaths();
    m_fixtureGuid = other.m_fixtureGuid;
    m_key = other.m_key;
    m_valueType = other.m_valueType;
    m_value = other.m_value;
    m_parent = other.m_parent;
    m_children = other.m_children;
    m_sharesChildren = true;
    // Only the attributes go: the path in the same Extra is this node's own, possibly just stored
    // by KeepPaths, and outlasts the assignment.
    if (m_extra)
        m_extra->attributes.clear();
    if (other.m_extra && !other.m_extra->attributes.empty()) {
        if (!m_extra)
            m_extra = std::make_unique<Extra>();
        m_extra->attributes = other.m_extra->attributes;
    }
    return *this;
}

TreeNode::~TreeNode()
{
    if (m_pathsFromKeysBelow)
        KeepSurvivingPaths();
    // The children still to go hold it themselves.
    if (m_holdsArena)
        m_arena->Release();
}

qor::cstring& TreeNode::StoredPath()
{
    if (!m_extra)
        m_extra = std::make_unique<Extra>();
    return m_extra->path;
}

// Climbs from the node and puts each key in front of what is there, until a node without a key or
// without a parent. For b under a under an unkeyed top the text grows from "b" to "a/b" and ends
// as "//a/b". The climb needs the keys and links still in place, so it has to run before either
// changes.
qor::cstring TreeNode::KeyPath() const
{
    qor::cstring path;
    Ptr up;
    for (TreeNode const* node = this; node && !node->m_key.empty(); node = up.get()) {
        if (!path.empty())
            path.insert(0, PathNodeSeparator());
        path.insert(0, node->m_key);
        up = node->m_parent.lock();
    }
    path.insert(0, RootNodePath());
    return path;
}

// Turns paths that follow from the keys into stored text, for this node and those below. It goes
// down only where m_pathsFromKeysBelow is set, so a subtree without such paths costs one test.
// Call it while the old keys and parent links still stand, since KeyPath reads them.
void TreeNode::KeepPaths()
{
    if (m_pathFromKeys) {
        StoredPath() = KeyPath();
        m_pathFromKeys = false;
    }
    if (!m_pathsFromKeysBelow)
        return;
    m_pathsFromKeysBelow = false;
    for (auto const& [key, child] : m_children)
        child->KeepPaths();
}

// The form of KeepPaths for a subtree about to be freed. A child with a use count above 1 is held
// by someone besides this map and lives on with all it holds, so its whole subtree stores its
// paths. A child held here alone gets no text of its own, but is searched for survivors further
// down.
void TreeNode::KeepSurvivingPaths()
{
    m_pathsFromKeysBelow = false;
    for (auto const& [key, child] : m_children) {
        if (child.use_count() > 1)
            child->KeepPaths();
        else if (child->m_pathsFromKeysBelow)
            child->KeepSurvivingPaths();
    }
}

void TreeNode::KeepPathsOfLeaving(Ptr const& child)
{
    // Held by its place alone, it is freed with it, and only what lives on keeps a path.
    if (child.use_count() > 1)
        child->KeepPaths();
    else if (child->m_pathsFromKeysBelow)
        child->KeepSurvivingPaths();
}

// Marks this node and those above it so that KeepPaths can find its way down to a node without
// stored text. The climb stops at the first marked node, because whatever marked that one has
// marked the nodes above it too.
void TreeNode::MarkPathsFromKeys()
{
    Ptr up;
    for (TreeNode* node = this; node && !node->m_pathsFromKeysBelow; node = up.get()) {
        node->m_pathsFromKeysBelow = true;
        up = node->m_parent.lock();
    }
}

// The first node asked to make another one sets up the arena and alone carries m_holdsArena, and
// with it the duty to release it. Nodes made through MakeNode are handed the same arena, so a tree
// grown from one node shares one.
TreeNodeArena* TreeNode::Arena()
{
    if (!m_arena) {
        m_arena = TreeNodeArena::Make();
        m_holdsArena = true;
    }
    return m_arena;
}

// Places the node and its reference count together in the arena. The arena is noted in the node
// afterwards, so that children made from it come from there as well.
template <class... Args>
TreeNode::Ptr TreeNode::MakeNode(Args const&... args)
{
    TreeNodeArena* const arena = Arena();
    Ptr made = std::allocate_shared<TreeNode>(TreeNodeAllocator<TreeNode>(arena), args...);
    made->m_arena = arena;
    return made;
}

// The new node takes over this one's guid but is not linked to it yet: it has no parent and no
// entry in m_children until a caller attaches it.
TreeNode::Ptr TreeNode::Create(qor::cstring const& key)
{
    OS_LOG(TreeNodeLogContext(), Os::Log::Debug, "Create m_fixtureGuid " << m_fixtureGuid << ", key " << key.c_str());
    return MakeNode(key, m_fixtureGuid);
}

TreeNode::Ptr TreeNode::Create(qor::cstring const& key, qor::cstring const& path)
{
    OS_LOG(TreeNodeLogContext(), Os::Log::Debug, "Create m_fixtureGuid " << m_fixtureGuid << ", key " << key.c_str());
    return MakeNode(key, path, m_fixtureGuid);
}

qor::cstring const& TreeNode::EscapeCharacter()
{
    static qor::cstring const text("\\");
    return text;
}

qor::cstring const& TreeNode::PathNodeSeparator()
{
    static qor::cstring const text("/");
    return text;
}

qor::cstring const& TreeNode::ParentNodePath()
{
    static qor::cstring const text("..");
    return text;
}

qor::cstring const& TreeNode::RootNodePath()
{
    static qor::cstring const text("//");
    return text;
}

qor::cstring const& TreeNode::SelfNodePath()
{
    static qor::cstring const text(".");
    return text;
}

namespace {

enum class TokenKind {
    Root,
    Separator,
    Parent,
    Self,
    Segment
};

// Calls `take(kind, text)` for each token of the path, the texts being views
// into it; stops early when it returns false.
template <class Take>
bool ForEachToken(std::string_view path, Take&& take)
{
    // For example "//a/../b" gives Root "//", Segment "a", Separator, Parent "..", Separator and
    // Segment "b".
    constexpr std::size_t none = std::string_view::npos;
    std::size_t const n = path.size();
    // Where the segment in progress started; an empty one counts as none
    // for the dot rules.
    std::size_t start = none;
    std::size_t i = 0;
    while (i < n) {
        char const c = path[i];
        bool const empty = start == none || start == i;
        if (c == '/' && i + 1 < n && path[i + 1] == '/') {
            // Tested before the other forms, and any segment in progress is dropped without being
            // given out: "a//b" yields Root and "b", but no "a".
            if (!take(TokenKind::Root, path.substr(i, 2)))
                return false;
            start = i + 2;
            i += 2;
        } else if (empty && c == '.' && i + 1 < n && path[i + 1] == '.') {
            // Two dots at the start of a segment count as a parent step whatever follows them:
            // "..x" gives Parent and then Segment "x". A single dot is less greedy, and ".x" stays
            // one segment.
            if (!take(TokenKind::Parent, path.substr(i, 2)))
                return false;
            start = none;
            i += 2;
        } else if (empty && c == '.' && (i + 1 == n || path[i + 1] == '/')) {
            if (!take(TokenKind::Self, path.substr(i, 1)))
                return false;
            start = none;
            ++i;
        } else if (c == '/' && (i == 0 || path[i - 1] != '\\')) {
            // A slash after a backslash does not come here, so "a\/b" is a single segment, with
            // the backslash left in its text.
            if (start != none) {
                // Right after a root marker the segment can still be empty, as at the third slash
                // of "///"; no empty segment is given out.
                if (i > start && !take(TokenKind::Segment, path.substr(start, i - start)))
                    return false;
                start = none;
            } else {
                start = i + 1;
            }
            if (!take(TokenKind::Separator, path.substr(i, 1)))
                return false;
            ++i;
        } else {
            if (start == none)
                start = i;
            ++i;
        }
    }
    if (start != none && start < n)
        return take(TokenKind::Segment, path.substr(start));
    return true;
}

std::string_view WithoutTrailingSeparators(std::string_view path)
{
    // A path of separators alone, "//" included, comes out empty. It then has no tokens and
    // resolves to the node the walk started from.
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// The root marker and keys between single separators, none of them a dot
// step or escaped: the form nearly every path takes, whose tokens are its
// keys. Trailing separators already cut off.
bool IsPlainFromTop(std::string_view path)
{
    // Dots inside a key, as in "//a/b.c", are plain. "//a/.b" is turned away although ".b" is an
    // ordinary key; that costs only the slower token walk, which finds the same node.
    if (path.size() < 2 || path[0] != '/' || path[1] != '/')
        return false;
    for (std::size_t i = 2; i < path.size(); ++i) {
        char const c = path[i];
        bool const segmentStart = path[i - 1] == '/';
        if (c == '\\' || (c == '/' && segmentStart) || (c == '.' && segmentStart))
            return false;
    }
    return true;
}

} // namespace

// The tokens a resolution took: while they lie back to back from the start
// of the path, a view of it; a text of its own once a segment dropped before
// a root marker breaks them.
class TreeNode::Trace {
public:
    explicit Trace(std::string_view path) : m_path(path) {}

    void Append(std::string_view token)
    {
        // The offset is a pointer difference, so a token has to be a view into the very buffer
        // m_path views, not an equal text elsewhere.
        std::size_t const at = static_cast<std::size_t>(token.data() - m_path.data());
        if (!m_broken && at == m_end) {
            m_end = at + token.size();
            return;
        }
        // In "//a/b//c" the b is dropped, so the second root marker starts at 5 while the trace
        // ends at 4. The text so far, "//a/", is copied out, and the trace goes on to "//a///c".
        if (!m_broken) {
            m_text.assign(m_path.substr(0, m_end));
            m_broken = true;
        }
        m_text.append(token);
    }
    // Valid until the next call; the unbroken trace is copied into a buffer
    // kept from call to call, so a node made on the way costs one copy.
    qor::cstring const& Text()
    {
        if (!m_broken)
            m_text.assign(m_path.substr(0, m_end));
        return m_text;
    }

private:
    std::string_view m_path;
    std::size_t m_end = 0;
    bool m_broken = false;
    qor::cstring m_text;
};

std::vector<qor::cstring> TreeNode::Tokens(qor::cstring const& path)
{
    std::vector<qor::cstring> tokens;
    ForEachToken(path, [&tokens](TokenKind, std::string_view text) {
        tokens.emplace_back(text);
        return true;
    });
    return tokens;
}

// Counts keys and dot steps alike, but neither root markers nor separators: "//a/b" has 2 steps
// and "//a/../b" has 3.
std::size_t TreeNode::StepCount(std::string_view path)
{
    std::size_t steps = 0;
    ForEachToken(path, [&steps](TokenKind kind, std::string_view) {
        if (kind != TokenKind::Root && kind != TokenKind::Separator)
            ++steps;
        return true;
    });
    return steps;
}

void TreeNode::SetValue(qor::cstring const& text, ValueTypes type)
{
    // Equal text counts as no change, so the type stays as well: the number 5 set over the text
    // "5" keeps the type the node had, and an empty text leaves a parent with an empty value a
    // tree.
    if (text == m_value)
        return;
    m_value = text;
    m_valueType = type;
}

void TreeNode::SetValue(qor::cstring const& text)
{
    SetValue(text, CString);
}

void TreeNode::SetValue(qor::gstring const& text)
{
    SetValue(Narrowed(text), WString);
}

void TreeNode::SetValue(int value)
{
    SetValue(qor::cstring(std::to_string(value)), WString);
}

void TreeNode::SetValue(unsigned int value)
{
    SetValue(qor::cstring(std::to_string(value)), UnsignedInt);
}

void TreeNode::SetValue(unsigned long long value)
{
    SetValue(qor::cstring(std::to_string(value)), UnsignedInt64);
}

// False means the path led nowhere and nothing was set. With create, missing nodes are made first,
// and the last one takes the text.
bool TreeNode::SetValue(qor::cstring const& path, qor::cstring const& text, bool create)
{
    bool existed = false;
    TreeNode* const node = Resolve(path, create, existed);
    if (node)
        node->SetValue(text, CString);
    return node != nullptr;
}

bool TreeNode::SetValue(qor::cstring const& path, qor::gstring const& text, bool create)
{
    bool existed = false;
    TreeNode* const node = Resolve(path, create, existed);
    if (node)
        node->SetValue(text);
    return node != nullptr;
}

bool TreeNode::SetValue(qor::cstring const& path, unsigned int value, bool create)
{
    bool existed = false;
    TreeNode* const node = Resolve(path, create, existed);
    if (node)
        node->SetValue(value);
    return node != nullptr;
}

bool TreeNode::SetValue(qor::cstring const& path, unsigned long long value, bool create)
{
    bool existed = false;
    TreeNode* const node = Resolve(path, create, existed);
    if (node)
        node->SetValue(value);
    return node != nullptr;
}

// Unlike the other forms with a path, this one makes no nodes and reports nothing: for a path that
// is not there the call has no effect.
void TreeNode::SetValue(qor::cstring const& path, int value)
{
    bool existed = false;
    if (TreeNode* const node = Resolve(path, false, existed))
        node->SetValue(value);
}

// A result of 0 can be a real "0" or a text that is no number in range, such as "12x" or
// "2147483648"; only the log tells them apart.
std::int32_t TreeNode::GetValueAsInt() const
{
    std::int32_t result = 0;
    if (ParseWholeDecimal(m_value, result))
        return result;
    OS_LOG(TreeNodeLogContext(), Os::Log::Warning, "Unable to convert value " << m_value.c_str() << " to an int");
    return 0;
}

std::uint32_t TreeNode::GetValueAsUnsignedInt() const
{
    std::uint32_t result = 0;
    if (ParseWholeDecimal(m_value, result))
        return result;
    OS_LOG(TreeNodeLogContext(), Os::Log::Warning,
           "Unable to convert value " << m_value.c_str() << " to an unsigned int");
    return 0;
}

// Stricter than GetValueAsUnsignedInt: the text has to start with a digit, so "+5" and "-0" are
// refused here. On false the caller's value is untouched, and nothing is logged.
bool TreeNode::ReadUnsignedInt(std::uint32_t& value) const
{
    return !m_value.empty() && m_value[0] >= '0' && m_value[0] <= '9' && ParseWholeDecimal(m_value, value);
}

qor::cstring TreeNode::GetTypeString(ValueTypes type)
{
    switch (type) {
    case Undefined:
        return "undefined";
    case Float:
        return "float";
    case Int:
        return "int";
    case UnsignedInt:
        return "unsigned int";
    case UnsignedInt64:
        return "unsigned __int64";
    case Double:
        // As the peers and the stored forms spell it.
        return "dobule";
    case Int64:
        return "__int64";
    case CString:
        return "cstring";
    case WString:
        return "wstring";
    case Tree:
        return "tree";
    }
    // ReadInto keeps whatever type code the stream carries, so a value outside the list can get
    // here.
    return "error";
}

void TreeNode::AddChild(Ptr const& child)
{
    // Comes before the search for a node to replace: a child already here under its key is taken
    // out first and so is not mistaken for another one. Its paths are stored on the way, while the
    // old links still stand.
    child->RemoveFromParent(false);
    // The one replaced keeps its link, though no longer here to be told of a change above it.
    if (auto const replaced = m_children.find(child->m_key); replaced != m_children.end()) {
        KeepPathsOfLeaving(replaced->second);
        m_children.erase(replaced);
    }
    // If no shared pointer holds this node, the link is empty, and the child passes for a top node
    // when paths are climbed.
    child->m_parent = weak_from_this();
    m_children.emplace(child->m_key, child);
    // Taking a child makes the node a tree and drops the value it had.
    m_valueType = Tree;
    m_value.clear();
}

void TreeNode::RemoveFromParent(bool recursive)
{
    // Whoever asked holds this node; below it, the nodes that stay linked to
    // it, or that someone else holds, keep theirs.
    if (recursive) {
        if (m_pathFromKeys) {
            StoredPath() = KeyPath();
            m_pathFromKeys = false;
        }
        if (m_pathsFromKeysBelow)
            KeepSurvivingPaths();
    } else {
        KeepPaths();
    }
    // Comes last, because storing the paths above climbs the parent links that this cuts.
    Detach(recursive);
}

void TreeNode::Detach(bool recursive)
{
    // The parent's map may hold the last other reference. Without this one, erasing the entry
    // could free the node in the middle of the call.
    Ptr const self = shared_from_this();
    if (Ptr const parent = m_parent.lock()) {
        auto const entry = parent->m_children.find(m_key);
        // The entry under this key may be another node: a copy has the key and parent of its
        // original without being in the map, and a replaced node can still name its old parent.
        // Erasing by key alone would throw out the wrong one.
        if (entry != parent->m_children.end() && entry->second.get() == this)
            parent->m_children.erase(entry);
    }
    m_parent.reset();
    // Taken out here first: a copy's children point back at the original.
    if (recursive)
        while (!m_children.empty()) {
            // Held across the erase so that the child lives until its own Detach is done. That
            // call also takes it out of the original's map if this node is a copy.
            Ptr const child = m_children.begin()->second;
            m_children.erase(m_children.begin());
            child->Detach(true);
        }
}

void TreeNode::Remove(qor::cstring const& path)
{
    // A path that is not there is no error. An empty path or "." finds this node itself, which is
    // then removed.
    if (Ptr const node = Find(path))
        node->RemoveFromParent(true);
}

// Gathers the children that have none of their own, afresh on each call. The map returned is the
// node's own and is cleared and refilled by the next such call, so a caller should not keep the
// reference across one.
TreeNode::Children const& TreeNode::GetAttributes()
{
    if (!m_extra)
        m_extra = std::make_unique<Extra>();
    Children& attributes = m_extra->attributes;
    attributes.clear();
    for (auto const& [key, child] : m_children)
        if (!child->HasChildren())
            attributes.emplace_hint(attributes.end(), key, child);
    return attributes;
}

// Gives what was gathered last, or copied from another node, without looking at the children:
// changes since then do not show, and before any gathering the map is empty.
TreeNode::Children const& TreeNode::GetAttributes() const
{
    static Children const none;
    return m_extra ? m_extra->attributes : none;
}

qor::cstring const& TreeNode::GetAbsolutePath()
{
    // Stored text wins over the keys, even when the node has since been moved under another
    // parent.
    if (m_extra && !m_extra->path.empty())
        return m_extra->path;
    // A node no shared reference holds has no place to tell, as ever.
    Ptr const self = shared_from_this();
    qor::cstring& path = StoredPath();
    path = KeyPath();
    // From here on the stored text is the path, and a later change of keys no longer has to save
    // it.
    m_pathFromKeys = false;
    return path;
}

TreeNode* TreeNode::AttachMade(TreeNode& parent, Children::const_iterator place, Ptr made, bool fromKeys,
                               bool& madeHere)
{
    // No path text is stored in this case: KeyPath works it out on demand, and the marks above let
    // KeepPaths reach the node before a key or link changes.
    if (fromKeys) {
        made->m_pathFromKeys = true;
        // A node made earlier on the same way has marked the nodes above.
        if (madeHere)
            parent.m_pathsFromKeysBelow = true;
        else
            parent.MarkPathsFromKeys();
    }
    madeHere = true;
    TreeNode* const fresh = made.get();
    parent.AttachFresh(std::move(made), place);
    return fresh;
}

// Returns null when a step leads nowhere. Nodes made before that point stay: from a top node,
// "a/../../b" makes a, then fails at the second "..". With create a trace is required, since a
// made node may take its path from it. The pointers are bare and parents are held only weakly, so
// someone has to hold the tree's top for the whole walk.
TreeNode* TreeNode::Walk(std::string_view path, bool create, Trace* trace, bool* existed)
{
    TreeNode* current = this;
    bool first = true;
    // Whether the tokens so far are the root marker from the top and keys
    // between single separators, so that a node made now has its keys for
    // its path, and which token comes next if they still are.
    enum class Keys {
        // For a path such as "//a/.b" the state goes from Start to Segment, Separator, Segment and
        // Separator, and both nodes can do without stored text. The relative path "a/b" falls to
        // No at its first key, so nodes made for it store "a" and "a/b", the path as walked.
        Start,
        Segment,
        Separator,
        No
    } keys = Keys::Start;
    bool madeHere = false;
    bool const whole = ForEachToken(WithoutTrailingSeparators(path), [&](TokenKind kind, std::string_view text) {
        bool const atStart = first;
        first = false;
        switch (kind) {
        case TokenKind::Root:
            if (trace)
                trace->Append(text);
            keys = Keys::No;
            // Only a marker that is the first token climbs to the top. A later one leaves the walk
            // where it is, so "//a/b//c" looks for c under a.
            if (atStart) {
                while (Ptr parent = current->m_parent.lock())
                    current = parent.get();
                // A top with a key r would make KeyPath say "//r/a" for a node asked for as "//a".
                // The path as asked is then stored instead.
                if (current->m_key.empty())
                    keys = Keys::Segment;
            }
            return true;
        case TokenKind::Separator:
            if (trace)
                trace->Append(text);
            keys = keys == Keys::Separator ? Keys::Segment : Keys::No;
            return true;
        case TokenKind::Self:
            if (trace)
                trace->Append(text);
            keys = Keys::No;
            return true;
        case TokenKind::Parent: {
            if (trace)
                trace->Append(text);
            keys = Keys::No;
            // Above the top there is no parent, and the walk ends as failed.
            Ptr const parent = current->m_parent.lock();
            current = parent.get();
            return current != nullptr;
        }
        case TokenKind::Segment:
            break;
        }
        // Children reached through a copy link back to the original, so a climb from a node made
        // below them could miss the copy the walk came through.
        bool const fromKeys = keys == Keys::Segment && !current->m_sharesChildren;
        keys = fromKeys ? Keys::Separator : Keys::No;
        // One search serves twice: it finds the child, or else the place where the new one goes.
        auto const child = current->m_children.lower_bound(text);
        if (child != current->m_children.end() && child->first == text) {
            if (trace)
                trace->Append(text);
            current = child->second.get();
            return true;
        }
        if (!create)
            return false;
        trace->Append(text);
        Ptr made = fromKeys ? Create(qor::cstring(text)) : Create(qor::cstring(text), trace->Text());
        if (!made)
            return false;
        current = AttachMade(*current, child, std::move(made), fromKeys, madeHere);
        if (existed)
            *existed = false;
        return true;
    });
    return whole ? current : nullptr;
}

// Expects a path that IsPlainFromTop has accepted, with the root marker in its first two
// characters. For "//a/bc" the keys are cut at 2 to 3 and 4 to 6; the position then becomes 7,
// past the size of 6, and the loop ends.
TreeNode* TreeNode::FindFromTop(std::string_view path)
{
    TreeNode* current = this;
    while (Ptr parent = current->m_parent.lock())
        current = parent.get();
    std::size_t at = 2;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        auto const child = current->m_children.find(path.substr(at, end - at));
        if (child == current->m_children.end())
            return nullptr;
        current = child->second.get();
        at = end + 1;
    }
    return current;
}

TreeNode* TreeNode::ResolveFromTop(std::string_view path, bool create, bool& existed, std::string_view& made)
{
    TreeNode* current = this;
    while (Ptr parent = current->m_parent.lock())
        current = parent.get();
    // As the walk tells: keys alone give a made node its path while no node
    // on the way shares its children and the top has no key.
    bool fromKeys = current->m_key.empty();
    bool madeHere = false;
    std::size_t at = 2;
    // Grows to the part of the path that was found or made, for the caller's log; on a miss
    // without create it ends before the missing key.
    made = path.substr(0, at);
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view const key = path.substr(at, end - at);
        // A plain path has no dropped segments, so its beginning up to this key is already the
        // text a made node would store, and no trace is needed.
        std::string_view const through = path.substr(0, end);
        at = end + 1;
        fromKeys = fromKeys && !current->m_sharesChildren;
        auto const child = current->m_children.lower_bound(key);
        if (child != current->m_children.end() && child->first == key) {
            made = through;
            current = child->second.get();
            continue;
        }
        if (!create)
            return nullptr;
        made = through;
        Ptr fresh = fromKeys ? Create(qor::cstring(key)) : Create(qor::cstring(key), qor::cstring(through));
        if (!fresh)
            return nullptr;
        current = AttachMade(*current, child, std::move(fresh), fromKeys, madeHere);
        existed = false;
    }
    return current;
}

TreeNode* TreeNode::Resolve(qor::cstring const& path, bool create, bool& existed)
{
    OS_LOG(FindLogContext(), Os::Log::Debug,
           "ResolvePath nodes for path " << path.c_str() << ", m_key " << m_key.c_str());
    // Stays true only if the whole way was there: a node made on it turns it false, and so does a
    // path that cannot be resolved.
    existed = true;
    TreeNode* found = nullptr;
    std::string_view const whole = WithoutTrailingSeparators(path);
    // Nearly every path is the root marker and plain keys: resolved by its
    // keys, without the token walk that the other forms need.
    if (IsPlainFromTop(whole)) {
        std::string_view made;
        found = ResolveFromTop(whole, create, existed, made);
        if (!found)
            existed = false;
        OS_LOG(TreeNodeLogContext(), Os::Log::Debug,
               "ResolvePath " << (found ? "path " : "bad path ") << qor::cstring(whole).c_str() << ", found nodes "
                              << qor::cstring(made).c_str());
        return found;
    }
    // The walk cuts the same separators off the same text, so its tokens are views into the buffer
    // the trace measures from.
    Trace trace(whole);
    found = Walk(path, create, &trace, &existed);
    if (!found)
        existed = false;
    OS_LOG(TreeNodeLogContext(), Os::Log::Debug,
           "ResolvePath " << (found ? "path " : "bad path ") << qor::cstring(whole).c_str() << ", found nodes "
                          << trace.Text().c_str());
    return found;
}

TreeNode::Ptr TreeNode::ResolvePath(qor::cstring const& path, bool create, bool& existed)
{
    TreeNode* const found = Resolve(path, create, existed);
    return found ? found->shared_from_this() : nullptr;
}

TreeNode::Ptr TreeNode::ResolvePath(qor::cstring const& path, bool create)
{
    bool existed = false;
    return ResolvePath(path, create, existed);
}

TreeNode::Ptr TreeNode::Find(qor::cstring const& path)
{
    OS_LOG(FindLogContext(), Os::Log::Debug, "Find node at path " << path.c_str() << ", m_key " << m_key.c_str());
    std::string_view const whole = WithoutTrailingSeparators(path);
    TreeNode* const found = IsPlainFromTop(whole) ? FindFromTop(whole) : Walk(path, false, nullptr, nullptr);
    return found ? found->shared_from_this() : nullptr;
}

TreeNodeList TreeNode::Enumerate(qor::cstring const& path)
{
    OS_LOG(FindLogContext(), Os::Log::Debug, "Enumerate nodes at path " << path.c_str() << ", m_key " << m_key.c_str());
    if (Ptr const node = Find(path))
        return TreeNodeList(node->m_children);
    return TreeNodeList();
}

// Only the last token may be a pattern; those before it are followed as they stand. In "//a/b.*"
// the walk goes to a, and "b.*" is matched against the keys of its children.
TreeNodeList TreeNode::Search(qor::cstring const& path)
{
    OS_LOG(FindLogContext(), Os::Log::Debug, "Search for node at path " << path.c_str() << ", m_key " << m_key.c_str());
    std::vector<qor::cstring> tokens = Tokens(path);
    while (!tokens.empty() && tokens.back() == PathNodeSeparator())
        tokens.pop_back();
    if (tokens.empty())
        return TreeNodeList();
    qor::cstring const last = tokens.back();
    tokens.pop_back();
    qor::cstring head;
    for (qor::cstring const& token : tokens)
        head.append(token);
    TreeNode* const node = head.empty() ? this : Walk(head, false, nullptr, nullptr);
    if (!node)
        return TreeNodeList();
    // An exact key comes before any pattern, so a key with pattern characters in it can be found
    // by its own text, and then it is the only result.
    auto const exact = node->m_children.find(last);
    if (exact != node->m_children.end())
        return TreeNodeList(Children{*exact});
    // Anchored, so the pattern has to cover the whole key: "b" does not find "ab". Latin-1 turns
    // each byte into one character, on the pattern's side as on the key's.
    QRegularExpression const pattern(
        QRegularExpression::anchoredPattern(QString::fromLatin1(last.data(), static_cast<qsizetype>(last.size()))));
    if (!pattern.isValid())
        return TreeNodeList();
    Children matched;
    for (auto const& [key, child] : node->m_children)
        if (pattern.match(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()))).hasMatch())
            matched.emplace_hint(matched.end(), key, child);
    if (matched.empty())
        return TreeNodeList();
    return TreeNodeList(matched);
}

void TreeNode::Write(qor::ostream& stream, unsigned int depth, unsigned int limit) const
{
    // The log level is asked for once here, not again at each node of a large tree.
    WriteNode(stream, depth, limit, TreeNodeLogContext().IsEnabled(Os::Log::Debug));
}

void TreeNode::WriteNode(qor::ostream& stream, unsigned int depth, unsigned int limit, bool debug) const
{
    // A limit of 0 means none. With a limit of 1 the top and its children are written, each child
    // with a count of 0, so that a reader takes it for a leaf and finds the next record where it
    // expects it.
    bool const cut = limit != 0 && depth >= limit;
    std::uint32_t const count = cut ? 0 : static_cast<std::uint32_t>(m_children.size());
    // The whole record in one piece while the stream's window has room.
    std::size_t const bytes = 16 + m_key.size() + m_value.size();
    unsigned char* p = bytes <= std::numeric_limits<std::uint32_t>::max()
                           ? stream.put_room(static_cast<unsigned int>(bytes))
                           : nullptr;
    if (p) {
        auto const put = [&p](std::uint32_t value) {
            qor::store_big_endian(p, value, 4);
            p += 4;
        };
        put(static_cast<std::uint32_t>(m_key.size()));
        std::memcpy(p, m_key.data(), m_key.size());
        p += m_key.size();
        put(static_cast<std::uint32_t>(m_valueType));
        put(static_cast<std::uint32_t>(m_value.size()));
        std::memcpy(p, m_value.data(), m_value.size());
        p += m_value.size();
        put(count);
    } else {
        stream << m_key << static_cast<std::uint32_t>(m_valueType) << m_value << count;
    }
    if (debug) {
        OS_LOG(TreeNodeLogContext(), Os::Log::Debug, "TreeNode::Write fixture Guid " << m_fixtureGuid);
        OS_LOG(TreeNodeLogContext(), Os::Log::Debug, "TreeNode::Write number children " << count);
    }
    if (cut)
        return;
    // The next child is fetched while this one is written: a large tree is a
    // walk through memory, and waiting on each node costs more than writing it.
    for (auto it = m_children.begin(); it != m_children.end();) {
        TreeNode const& child = *it->second;
        if (++it != m_children.end()) {
            auto const* next = reinterpret_cast<char const*>(it->second.get());
            __builtin_prefetch(next);
            __builtin_prefetch(next + 64);
        }
        child.WriteNode(stream, depth + 1, limit, debug);
    }
}

namespace {

// A narrow string straight into its place: a count the bytes left cannot
// hold fails the stream before anything is allocated.
bool ReadTreeText(qor::istream& stream, qor::cstring& text)
{
    std::uint32_t count = 0;
    stream >> count;
    if (!stream.igood())
        return false;
    if (count == 0) {
        text.clear();
        return true;
    }
    if (!stream.check_count(count, 1))
        return false;
    text.resize(count);
    stream.read(text.data(), count);
    return stream.igood();
}

} // namespace

void TreeNode::AttachFresh(Ptr child)
{
    qor::cstring const& key = child->m_key;
    // A stream's children come in key order: each goes at the end.
    auto const place =
        m_children.empty() || std::prev(m_children.end())->first < key ? m_children.end() : m_children.lower_bound(key);
    // When a stream brings the same key twice, the later child takes over the entry, and the
    // earlier one stores its paths where needed before its link is cut.
    if (place != m_children.end() && place->first == key) {
        KeepPathsOfLeaving(place->second);
        place->second->m_parent.reset();
        child->m_parent = weak_from_this();
        place->second = std::move(child);
        m_valueType = Tree;
        m_value.clear();
        return;
    }
    AttachFresh(std::move(child), place);
}

// The key must not be in the map yet, as callers have checked: with a duplicate the map would keep
// its old node and the new one would be lost. The place is a hint for speed.
void TreeNode::AttachFresh(Ptr child, Children::const_iterator place)
{
    child->m_parent = weak_from_this();
    // The key is read before the node is moved in.
    qor::cstring const& key = child->m_key;
    m_children.emplace_hint(place, key, std::move(child));
    m_valueType = Tree;
    m_value.clear();
}

bool TreeNode::ReadInto(qor::istream& stream, unsigned int depth)
{
    std::uint32_t code = 0;
    std::uint32_t count = 0;
    // The fields are read in order, and the first failure stops the rest, so a count is never read
    // after a broken text.
    bool const fields = ReadTreeText(stream, m_key) && (stream >> code, stream.igood()) &&
                        ReadTreeText(stream, m_value) && (stream >> count, stream.igood());
    if (!fields) {
        OS_LOG(TreeNodeLogContext(), Os::Log::Error, "read from istream failed");
        stream.setifail(nullptr);
        return false;
    }
    m_valueType = static_cast<ValueTypes>(code);
    OS_LOG(TreeNodeLogContext(), Os::Log::Debug, "TreeNode::Read fixture Guid " << m_fixtureGuid);
    OS_LOG(TreeNodeLogContext(), Os::Log::Debug,
           "TreeNode::Read count " << count << ", TreeNode Key " << m_key.c_str() << ", Value " << m_value.c_str()
                                   << ", ValueType " << static_cast<int>(code));
    if (count == 0)
        return true;
    std::int32_t const left = stream.isize();
    // Checked before any child is made. The depth bounds the recursion, and the count is held
    // against the bytes left, as each child takes at least MinRecordBytes. A negative size gives
    // no such bound, and then reading stops only when the stream fails.
    if (depth >= MaxReadDepth || (left >= 0 && count > static_cast<std::uint32_t>(left) / MinRecordBytes)) {
        OS_LOG(TreeNodeLogContext(), Os::Log::Error,
               "refused " << count << " children at depth " << depth << " with " << left << " bytes left");
        stream.setifail(nullptr);
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        OS_LOG(TreeNodeLogContext(), Os::Log::Debug, "TreeNode::Read child node " << i);
        Ptr child = Create(qor::cstring());
        if (!child || !child->ReadInto(stream, depth + 1))
            return false;
        // Every child lives under a key; one without would stand for its
        // parent's value in every path.
        if (child->m_key.empty()) {
            OS_LOG(TreeNodeLogContext(), Os::Log::Error, "refused a child without a key");
            stream.setifail(nullptr);
            return false;
        }
        // Attached only after it has been read, because the map is ordered by a key that is not
        // known before. The child's guid is not in the stream; it comes from this node through
        // Create.
        AttachFresh(std::move(child));
    }
    return true;
}

bool TreeNode::Read(qor::istream& stream)
{
    // Read apart first: a stream that fails half way leaves this node as it was.
    Ptr const read = Create(qor::cstring());
    if (!read || !read->ReadInto(stream, 0)) {
        stream.setifail(nullptr);
        return false;
    }
    // This node's key changes under the paths below it.
    KeepPaths();
    // Nothing can fail in the stream any more. The node keeps its place, guid and present
    // children; only a child with the same key as one read is replaced.
    m_key = std::move(read->m_key);
    m_valueType = read->m_valueType;
    m_value = std::move(read->m_value);
    Children children;
    // Emptied into a local map first, since AddChild takes each child out of its old parent's map,
    // which would otherwise be the one the loop is walking.
    children.swap(read->m_children);
    for (auto const& [key, child] : children)
        AddChild(child);
    return true;
}

void TreeNode::PrintNesting(qor::text_base<char>& text, unsigned int depth) const
{
    for (unsigned int i = 0; i < depth; ++i)
        text << ' ';
}

void TreeNode::Print(qor::text_base<char>& text, unsigned int depth, unsigned int limit) const
{
    PrintNesting(text, depth);
    text << m_key.c_str() << "(" << GetTypeString(m_valueType).c_str() << ") = " << m_value.c_str();
    // As in writing, the node at the limit is still shown and only its children are left out; 0
    // means no limit.
    if (limit != 0 && depth >= limit)
        return;
    for (auto const& [key, child] : m_children)
        child->Print(text, depth + 1, limit);
}

// Changes nothing in the node, unlike GetAbsolutePath: a path that follows from the keys is worked
// out but not stored, and a node with neither kind shows an empty one.
qor::cstring TreeNode::ToString() const
{
    qor::cstring text("\"TreeNode\": {\"key\": ");
    text.append(m_key);
    text.append(", \"path\": ");
    if (m_extra && !m_extra->path.empty())
        text.append(m_extra->path);
    else if (m_pathFromKeys)
        text.append(KeyPath());
    text.append(", \"value\": ");
    text.append(m_value);
    text.append("}");
    return text;
}

// Adds the nodes that have children, each before those below it, and leaves the leaves out: a top
// with a child a holding x and a childless b adds the top and a. The node must not be null, and
// what the vector already holds stays.
void GetChildren(TreeNode::Ptr const& node, std::vector<TreeNode::Ptr>& nodes)
{
    if (!node->HasChildren())
        return;
    nodes.push_back(node);
    for (auto const& [key, child] : node->GetChildren())
        if (child->HasChildren())
            GetChildren(child, nodes);
}

} // namespace GearBox
