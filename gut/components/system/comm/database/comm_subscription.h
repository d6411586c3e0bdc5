#pragma once

#include <set>

namespace qor {
template <class T>
class text_base;
class istream;
class ostream;
} // namespace qor

namespace Comm {

// The arrays whose saved objects one client receives: ids, unique and ascending.
using Subscription = std::set<unsigned int>;

// Binary: each id as a 32-bit big-endian word, ascending, then 0xFFFFFFFF;
// an empty set is the end word alone.
qor::ostream& operator<<(qor::ostream& stream, std::set<unsigned int> const& ids);
// Reads words up to 0xFFFFFFFF, or until the stream fails, into the set:
// what it holds already stays, so that reading adds.
qor::istream& operator>>(qor::istream& stream, std::set<unsigned int>& ids);

// For log lines: the ids in decimal, one space apart; nothing for an empty set.
qor::text_base<char>& operator<<(qor::text_base<char>& text, std::set<unsigned int> const& ids);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, std::set<unsigned int> const& ids);

} // namespace Comm
