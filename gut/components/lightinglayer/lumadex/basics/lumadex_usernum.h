#pragma once

#include "system/xtti/glue.h"

#include <cstdint>
#include <vector>

namespace qor {
template <class T>
class text_base;
class istream;
class ostream;
} // namespace qor

namespace Lumadex {

// The dotted number by which users name fixtures and their parts (101,
// 101.2, 5.3.1), most significant component first.
class UserNum {
public:
    static constexpr unsigned int Invalid = 0xFFFFFFFF;
    // What the written form shows as a single space; 0 matches as well.
    static constexpr unsigned int Wildcard = 0xFFFFFFFE;

    static xtti::member_map const member_list;

    // One invalid component.
    UserNum() = default;
    explicit UserNum(unsigned int number) : numbers{number} {}
    UserNum(unsigned int first, unsigned int second) : numbers{first, second} {}
    // Components by the re-reading rule: each dot-separated token as an
    // unsigned decimal, an empty one as 0.
    explicit UserNum(qor::text_base<wchar_t> text);

    UserNum& operator=(std::vector<unsigned int> components);
    UserNum& operator=(unsigned int number);

    std::vector<unsigned int> const& components() const { return numbers; }
    unsigned int count() const { return static_cast<unsigned int>(numbers.size()); }
    // Invalid past the last component.
    unsigned int at(unsigned int index) const;
    bool isOdd() const { return numbers.front() & 1; }
    bool isValid() const;
    bool isWildcardAt(unsigned int index) const;
    bool hasWildcard() const;
    // Invalid when there are no components.
    unsigned int child() const;
    // Makes a value without components the default one first.
    unsigned int& child();
    // Itself when it has fewer than two components.
    UserNum parent() const;

    bool operator<(UserNum const& other) const;
    bool operator>(UserNum const& other) const { return other < *this; }
    bool operator==(UserNum const& other) const { return numbers == other.numbers; }
    bool operator!=(UserNum const& other) const { return numbers != other.numbers; }
    bool operator<=(UserNum const& other) const { return !(other < *this); }
    bool operator>=(UserNum const& other) const { return !(*this < other); }
    int compare(UserNum const& other) const;

    UserNum& operator<<(UserNum const& other);

    // The changed value as it reads back from its written form: a wildcard
    // comes back as 0.
    UserNum incr(unsigned int index);
    // The default value, and this one unchanged, when the component is 0.
    UserNum decr(unsigned int index);
    UserNum operator++();
    UserNum operator--();
    // The value as it was, read back from its written form.
    UserNum operator++(int);
    UserNum operator--(int);
    // The last component to the first slot of the next hundred.
    void bumpToNextHundredthSlot();

    void save(qor::ostream& s) const;
    void load(qor::istream& s);

private:
    UserNum reread() const;

    std::uint32_t num = 0; // the single number of the older stored form
    std::vector<unsigned int> numbers{Invalid};
};

// The first count - n components.
UserNum operator>>(UserNum const& value, unsigned int n);
// The components of `a` after the leading run it shares with `b`.
UserNum operator-(UserNum const& a, UserNum const& b);
// The leading run the two share; the default value when there is none.
UserNum operator&(UserNum const& a, UserNum const& b);

// The written form: components joined by dots, a wildcard as a space.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, UserNum const& value);
qor::text_base<char>& operator<<(qor::text_base<char>& text, UserNum const& value);
// Reads the text from its read position to its end without consuming it:
// empty parts are wildcards, overlong parts invalid, and text that is not a
// number gives the default value.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, UserNum& value);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::UserNum);
