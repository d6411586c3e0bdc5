#pragma once

#include <cstdint>
#include <functional>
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

// How a reading of a set's ids ended.
enum class IdsRead {
    Whole,   // at the end word
    Cut,     // the stream failed first
    Stopped, // the taker stopped it
};
// Reads a set's ids one by one up to its end word, each to `take`, which
// returns false to stop there. Every reader of a set reads it so.
IdsRead ReadIds(qor::istream& stream, std::function<bool(std::uint32_t)> const& take);

// For log lines: the ids in decimal, one space apart; nothing for an empty set.
qor::text_base<char>& operator<<(qor::text_base<char>& text, std::set<unsigned int> const& ids);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, std::set<unsigned int> const& ids);

} // namespace Comm
