#include "gearbox/model/tree_node.h"

#include "gearbox/model/gearbox_log.h"
#include "gearbox/model/tree_node_list.h"

#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <QRegularExpression>
#include <QString>

#include <charconv>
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
    if (first == last || *first < '0' || *first > '9')
        return false;
    unsigned long long magnitude = 0;
    auto const [end, error] = std::from_chars(first, last, magnitude);
    if (error != std::errc() || end != last)
        return false;
    if (negative) {
        if constexpr (std::numeric_limits<T>::is_signed) {
            if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1)
                return false;
            result = static_cast<T>(-static_cast<long long>(magnitude));
            return true;
        } else {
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
    : m_key(key), m_fixtureGuid(guid), m_path(path)
{}

TreeNode::TreeNode(TreeNode const& other)
    : std::enable_shared_from_this<TreeNode>(), m_key(other.m_key), m_value(other.m_value),
      m_children(other.m_children), m_valueType(other.m_valueType), m_fixtureGuid(other.m_fixtureGuid),
      m_parent(other.m_parent),
      m_attributes(other.m_attributes ? std::make_unique<Children>(*other.m_attributes) : nullptr)
{}

TreeNode& TreeNode::operator=(TreeNode const& other)
{
    if (this == &other)
        return *this;
    m_fixtureGuid = other.m_fixtureGuid;
    m_key = other.m_key;
    m_valueType = other.m_valueType;
    m_value = other.m_value;
    m_parent = other.m_parent;
    m_children = other.m_children;
    m_attributes = other.m_attributes ? std::make_unique<Children>(*other.m_attributes) : nullptr;
    return *this;
}

TreeNode::~TreeNode() = default;

TreeNode::Ptr TreeNode::Create(qor::cstring const& key)
{
    OS_LOG(TreeNodeLogContext(), Os::Log::Debug, "Create m_fixtureGuid " << m_fixtureGuid << ", key " << key.c_str());
    return std::make_shared<TreeNode>(key, m_fixtureGuid);
}

TreeNode::Ptr TreeNode::Create(qor::cstring const& key, qor::cstring const& path)
{
    OS_LOG(TreeNodeLogContext(), Os::Log::Debug, "Create m_fixtureGuid " << m_fixtureGuid << ", key " << key.c_str());
    return std::make_shared<TreeNode>(key, path, m_fixtureGuid);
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
            if (!take(TokenKind::Root, path.substr(i, 2)))
                return false;
            start = i + 2;
            i += 2;
        } else if (empty && c == '.' && i + 1 < n && path[i + 1] == '.') {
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
            if (start != none) {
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
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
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
        std::size_t const at = static_cast<std::size_t>(token.data() - m_path.data());
        if (!m_broken && at == m_end) {
            m_end = at + token.size();
            return;
        }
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

bool TreeNode::SetValue(qor::cstring const& path, qor::cstring const& text, bool create)
{
    Ptr const node = ResolvePath(path, create);
    if (node)
        node->SetValue(text, CString);
    return node != nullptr;
}

bool TreeNode::SetValue(qor::cstring const& path, qor::gstring const& text, bool create)
{
    Ptr const node = ResolvePath(path, create);
    if (node)
        node->SetValue(text);
    return node != nullptr;
}

bool TreeNode::SetValue(qor::cstring const& path, unsigned int value, bool create)
{
    Ptr const node = ResolvePath(path, create);
    if (node)
        node->SetValue(value);
    return node != nullptr;
}

bool TreeNode::SetValue(qor::cstring const& path, unsigned long long value, bool create)
{
    Ptr const node = ResolvePath(path, create);
    if (node)
        node->SetValue(value);
    return node != nullptr;
}

void TreeNode::SetValue(qor::cstring const& path, int value)
{
    if (Ptr const node = ResolvePath(path, false))
        node->SetValue(value);
}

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
    return "error";
}

void TreeNode::AddChild(Ptr const& child)
{
    child->RemoveFromParent(false);
    m_children.erase(child->m_key);
    child->m_parent = weak_from_this();
    m_children.emplace(child->m_key, child);
    m_valueType = Tree;
    m_value.clear();
}

void TreeNode::RemoveFromParent(bool recursive)
{
    Ptr const self = shared_from_this();
    if (Ptr const parent = m_parent.lock()) {
        auto const entry = parent->m_children.find(m_key);
        if (entry != parent->m_children.end() && entry->second.get() == this)
            parent->m_children.erase(entry);
    }
    m_parent.reset();
    // Taken out here first: a copy's children point back at the original.
    if (recursive)
        while (!m_children.empty()) {
            Ptr const child = m_children.begin()->second;
            m_children.erase(m_children.begin());
            child->RemoveFromParent(true);
        }
}

void TreeNode::Remove(qor::cstring const& path)
{
    if (Ptr const node = Find(path))
        node->RemoveFromParent(true);
}

TreeNode::Children const& TreeNode::GetAttributes()
{
    if (!m_attributes)
        m_attributes = std::make_unique<Children>();
    m_attributes->clear();
    for (auto const& [key, child] : m_children)
        if (!child->HasChildren())
            m_attributes->emplace_hint(m_attributes->end(), key, child);
    return *m_attributes;
}

TreeNode::Children const& TreeNode::GetAttributes() const
{
    static Children const none;
    return m_attributes ? *m_attributes : none;
}

qor::cstring const& TreeNode::GetAbsolutePath()
{
    if (!m_path.empty())
        return m_path;
    qor::cstring path;
    for (Ptr node = shared_from_this(); node && !node->m_key.empty(); node = node->m_parent.lock()) {
        if (!path.empty())
            path.insert(0, PathNodeSeparator());
        path.insert(0, node->m_key);
    }
    path.insert(0, RootNodePath());
    m_path = path;
    return m_path;
}

TreeNode::Ptr TreeNode::Walk(std::string_view path, bool create, Trace* trace, bool* existed)
{
    TreeNode* current = this;
    bool first = true;
    bool const whole = ForEachToken(WithoutTrailingSeparators(path), [&](TokenKind kind, std::string_view text) {
        bool const atStart = first;
        first = false;
        switch (kind) {
        case TokenKind::Root:
            if (trace)
                trace->Append(text);
            if (atStart)
                while (Ptr parent = current->m_parent.lock())
                    current = parent.get();
            return true;
        case TokenKind::Separator:
        case TokenKind::Self:
            if (trace)
                trace->Append(text);
            return true;
        case TokenKind::Parent: {
            if (trace)
                trace->Append(text);
            Ptr const parent = current->m_parent.lock();
            current = parent.get();
            return current != nullptr;
        }
        case TokenKind::Segment:
            break;
        }
        auto const child = current->m_children.find(text);
        if (child != current->m_children.end()) {
            if (trace)
                trace->Append(text);
            current = child->second.get();
            return true;
        }
        if (!create)
            return false;
        trace->Append(text);
        Ptr made = Create(qor::cstring(text), trace->Text());
        if (!made)
            return false;
        TreeNode* const fresh = made.get();
        current->AttachFresh(std::move(made));
        current = fresh;
        if (existed)
            *existed = false;
        return true;
    });
    if (!whole || !current)
        return nullptr;
    return current->shared_from_this();
}

TreeNode::Ptr TreeNode::ResolvePath(qor::cstring const& path, bool create, bool& existed)
{
    OS_LOG(FindLogContext(), Os::Log::Debug,
           "ResolvePath nodes for path " << path.c_str() << ", m_key " << m_key.c_str());
    Trace trace(WithoutTrailingSeparators(path));
    existed = true;
    Ptr const found = Walk(path, create, &trace, &existed);
    if (!found)
        existed = false;
    OS_LOG(TreeNodeLogContext(), Os::Log::Debug,
           "ResolvePath " << (found ? "path " : "bad path ") << qor::cstring(WithoutTrailingSeparators(path)).c_str()
                          << ", found nodes " << trace.Text().c_str());
    return found;
}

TreeNode::Ptr TreeNode::ResolvePath(qor::cstring const& path, bool create)
{
    bool existed = false;
    return ResolvePath(path, create, existed);
}

TreeNode::Ptr TreeNode::Find(qor::cstring const& path)
{
    OS_LOG(FindLogContext(), Os::Log::Debug, "Find node at path " << path.c_str() << ", m_key " << m_key.c_str());
    return Walk(path, false, nullptr, nullptr);
}

TreeNodeList TreeNode::Enumerate(qor::cstring const& path)
{
    OS_LOG(FindLogContext(), Os::Log::Debug, "Enumerate nodes at path " << path.c_str() << ", m_key " << m_key.c_str());
    if (Ptr const node = Find(path))
        return TreeNodeList(node->m_children);
    return TreeNodeList();
}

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
    Ptr const node = head.empty() ? shared_from_this() : Walk(head, false, nullptr, nullptr);
    if (!node)
        return TreeNodeList();
    auto const exact = node->m_children.find(last);
    if (exact != node->m_children.end())
        return TreeNodeList(Children{*exact});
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
    stream << m_key << static_cast<std::uint32_t>(m_valueType) << m_value;
    bool const cut = limit != 0 && depth >= limit;
    std::uint32_t const count = cut ? 0 : static_cast<std::uint32_t>(m_children.size());
    OS_LOG(TreeNodeLogContext(), Os::Log::Debug, "TreeNode::Write fixture Guid " << m_fixtureGuid);
    OS_LOG(TreeNodeLogContext(), Os::Log::Debug, "TreeNode::Write number children " << count);
    stream << count;
    if (!cut)
        for (auto const& [key, child] : m_children)
            child->Write(stream, depth + 1, limit);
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
    child->m_parent = weak_from_this();
    // The key is read before the node is moved in; a key already taken moves nothing.
    qor::cstring const& key = child->m_key;
    auto const [entry, added] = m_children.try_emplace(key, std::move(child));
    if (!added) {
        entry->second->m_parent.reset();
        entry->second = std::move(child);
    }
    m_valueType = Tree;
    m_value.clear();
}

bool TreeNode::ReadInto(qor::istream& stream, unsigned int depth)
{
    std::uint32_t code = 0;
    std::uint32_t count = 0;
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
    m_key = std::move(read->m_key);
    m_valueType = read->m_valueType;
    m_value = std::move(read->m_value);
    Children children;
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
    if (limit != 0 && depth >= limit)
        return;
    for (auto const& [key, child] : m_children)
        child->Print(text, depth + 1, limit);
}

qor::cstring TreeNode::ToString() const
{
    qor::cstring text("\"TreeNode\": {\"key\": ");
    text.append(m_key);
    text.append(", \"path\": ");
    text.append(m_path);
    text.append(", \"value\": ");
    text.append(m_value);
    text.append("}");
    return text;
}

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
