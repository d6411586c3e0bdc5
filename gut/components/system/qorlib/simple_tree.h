#pragma once

#include "system/qorlib/stream.h"
#include "system/qorlib/string.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace qor {

// A named tree node holding a value of type V. Paths name nodes below a node
// with their names joined by `separator`; children are ordered by name, byte
// by byte, a prefix before the longer name.
template <class V, char separator>
class simple_tree {
    struct by_name {
        using is_transparent = void;
        bool operator()(simple_tree const& a, simple_tree const& b) const { return a.m_name < b.m_name; }
        bool operator()(simple_tree const& a, std::string_view b) const { return std::string_view(a.m_name) < b; }
        bool operator()(std::string_view a, simple_tree const& b) const { return a < std::string_view(b.m_name); }
    };

public:
    using children_type = std::set<simple_tree, by_name>;

    // Loaded trees deeper than this are refused, and deeper trees are not
    // written, so that malformed input cannot exhaust the stack.
    static constexpr unsigned max_stream_depth = 256;

    simple_tree() : m_value() {}
    explicit simple_tree(std::string name) : m_name(std::move(name)), m_value() {}

    // A deep copy with name and value; the copy has no parent.
    simple_tree(simple_tree const& other) : m_children(other.m_children), m_name(other.m_name), m_value(other.m_value)
    {
        adopt_children();
    }

    // Takes other's children and value; keeps this node's name and parent.
    simple_tree& operator=(simple_tree const& other)
    {
        if (this != &other) {
            simple_tree copy(other);
            swap(copy);
        }
        return *this;
    }

    simple_tree& operator=(V const& value)
    {
        m_value = value;
        return *this;
    }

    // The node at `path` below this one, creating the nodes that are missing.
    // Empty pieces are dropped, so an empty path names this node.
    simple_tree& operator[](qor::string<char> const& path)
    {
        simple_tree* node = this;
        std::string_view rest(path);
        while (!rest.empty()) {
            std::size_t const cut = rest.find(separator);
            std::string_view const piece = rest.substr(0, cut);
            rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            if (!piece.empty())
                node = &node->child(piece);
        }
        return *node;
    }

    // Exchanges children and values, not names or parents.
    void swap(simple_tree& other)
    {
        m_children.swap(other.m_children);
        std::swap(m_value, other.m_value);
        adopt_children();
        other.adopt_children();
    }

    std::string const& name() const { return m_name; }
    V& value() { return m_value; }
    V const& value() const { return m_value; }
    simple_tree* parent() const { return m_parent; }

    children_type const& children() const { return m_children; }
    typename children_type::const_iterator begin() const { return m_children.begin(); }
    typename children_type::const_iterator end() const { return m_children.end(); }
    unsigned size() const { return static_cast<unsigned>(m_children.size()); }
    bool empty() const { return m_children.empty(); }

    // A tree deeper than the reader takes fails the stream and writes nothing.
    void _stream_out(qor::ostream& s) const
    {
        if (deeper_than(max_stream_depth)) {
            s.setofail(L"tree nested too deeply");
            return;
        }
        write(s);
    }

    // `depth` counts the levels above this node. A child's name may be a
    // path: each of its pieces is a level, so one long name cannot build a
    // tree deeper than the limit.
    void _stream_in(qor::istream& s, unsigned depth)
    {
        V value{};
        unsigned int count = 0;
        s >> value;
        s >> count;
        if (!s.igood())
            return;
        m_value = value;
        // Every child takes at least its name's count and its own child count.
        if (!s.check_count(count, 8))
            return;
        for (unsigned i = 0; i < count; ++i) {
            qor::string<char> name;
            s >> name;
            if (!s.igood())
                return;
            // A name without pieces names this node again, which still nests the reading.
            unsigned const below = depth + std::max(1u, levels(name));
            if (below > max_stream_depth) {
                s.setifail(L"tree nested too deeply");
                return;
            }
            (*this)[name]._stream_in(s, below);
        }
    }

    void _text_out(qor::text_base<char>& text, int depth) const
    {
        text.append(' ', static_cast<unsigned>(4 * depth));
        text << "<" << m_name.c_str();
        qor::text_base<char> value_text(127, 0);
        value_text << m_value;
        if (value_text.length() != 0)
            text << "=\"" << value_text << "\"";
        if (m_children.empty()) {
            text << "/>\n";
            return;
        }
        text << ">\n";
        for (simple_tree const& c : m_children)
            c._text_out(text, depth + 1);
        text.append(' ', static_cast<unsigned>(4 * depth));
        text << "</" << m_name.c_str() << ">\n";
    }

private:
    void write(qor::ostream& s) const
    {
        s << m_value;
        s << static_cast<unsigned int>(m_children.size());
        for (simple_tree const& c : m_children) {
            s.ostringout(c.m_name.data(), static_cast<unsigned>(c.m_name.size()));
            c.write(s);
        }
    }

    // Whether any node lies more than `limit` levels below this one; looks no deeper.
    bool deeper_than(unsigned limit) const
    {
        if (m_children.empty())
            return false;
        if (limit == 0)
            return true;
        for (simple_tree const& c : m_children)
            if (c.deeper_than(limit - 1))
                return true;
        return false;
    }

    // The levels a path adds: its non-empty pieces.
    static unsigned levels(std::string_view path)
    {
        unsigned count = 0;
        bool in_piece = false;
        for (char c : path) {
            if (c == separator)
                in_piece = false;
            else if (!in_piece) {
                in_piece = true;
                ++count;
            }
        }
        return count;
    }

    simple_tree& child(std::string_view name)
    {
        auto it = m_children.find(name);
        if (it == m_children.end())
            it = m_children.emplace(std::string(name)).first;
        // Set elements are const only to protect their order; the name, which
        // orders them, is never changed through this reference.
        simple_tree& node = const_cast<simple_tree&>(*it);
        node.m_parent = this;
        return node;
    }

    void adopt_children()
    {
        for (simple_tree const& c : m_children)
            const_cast<simple_tree&>(c).m_parent = this;
    }

    children_type m_children;
    std::string m_name;
    V m_value;
    simple_tree* m_parent = nullptr;
};

// Binary form of a node: its value, the 32-bit count of its children, then
// each child in name order as its name followed by its own form.
template <class V, char separator>
qor::ostream& operator<<(qor::ostream& s, simple_tree<V, separator> const& node)
{
    node._stream_out(s);
    return s;
}

// Reads the binary form into `node`, creating the children it names and
// keeping those it does not; stops at the first stream failure.
template <class V, char separator>
void StreamIn(qor::istream& s, simple_tree<V, separator>& node)
{
    node._stream_in(s, 0);
}

// A readable dump: one element per node, indented four blanks per level.
template <class V, char separator>
void TextOut(qor::text_base<char>& text, simple_tree<V, separator> const& node, int depth)
{
    node._text_out(text, depth);
}

} // namespace qor
