/*
 * Parses, edits, orders and writes dotted numbers held as a vector of components. Text comes in by
 * two routes: the constructor reads tokens leniently and takes an empty one as 0, while operator>>
 * takes an empty part as a wildcard and gives up on text that is not a number. Increments and
 * decrements change the object in place, and what they return has been through the written form
 * and the constructor. Loading also accepts a lone number from the older stored form.
 */
#include "lightinglayer/lumadex/basics/lumadex_usernum.h"

#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/x_classes.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cwctype>

namespace Lumadex {

namespace {

// An unsigned decimal as a 32-bit wcstoul reads it: leading white space and
// a sign skipped, reading stops at the first non-digit, no digits give 0,
// and a number past 32 bits gives the largest one.
unsigned int UserNumToken(wchar_t const* p, wchar_t const* end)
{
    while (p < end && std::iswspace(static_cast<wint_t>(*p)))
        ++p;
    bool negative = false;
    if (p < end && (*p == L'+' || *p == L'-'))
        negative = *p++ == L'-';
    std::uint64_t value = 0;
    for (; p < end && *p >= L'0' && *p <= L'9'; ++p) {
        value = value * 10 + static_cast<unsigned>(*p - L'0');
        // Checking after each digit keeps value below ten times 2^32, so its 64 bits cannot
        // overflow. A minus sign has no effect on this result.
        if (value > UserNum::Invalid)
            return UserNum::Invalid;
    }
    // A minus wraps modulo 2^32, so -1 gives 4294967295, which is Invalid.
    return negative ? static_cast<unsigned int>(0u - static_cast<std::uint32_t>(value))
                    : static_cast<unsigned int>(value);
}

// The longest leading run of components the two share.
std::size_t SharedRun(UserNum const& a, UserNum const& b)
{
    auto const& x = a.components();
    auto const& y = b.components();
    // With both ends given, mismatch stops at the shorter vector: 101.2 and 101.2.3 share two
    // components.
    return static_cast<std::size_t>(std::mismatch(x.begin(), x.end(), y.begin(), y.end()).first - x.begin());
}

UserNum FromComponents(std::vector<unsigned int> components)
{
    UserNum value;
    value = std::move(components);
    return value;
}

} // namespace

UserNum::UserNum(qor::text_base<wchar_t> text)
{
    // The member starts out with one invalid component, which would otherwise stay in front of the
    // parsed ones.
    numbers.clear();
    wchar_t const* p = text.c_str();
    wchar_t const* const end = p + text.length();
    while (p < end) {
        wchar_t const* dot = std::find(p, end, L'.');
        numbers.push_back(UserNumToken(p, dot));
        // Stepping past a final dot lands on end, so "1." gives one component, while ".5" gives 0
        // and 5. An empty text gives no components at all.
        p = dot < end ? dot + 1 : end;
    }
}

UserNum& UserNum::operator=(std::vector<unsigned int> components)
{
    numbers = std::move(components);
    // num is saved along with the components, and load falls back on it when they are empty or
    // start with an invalid one, so a leftover number must not stay behind.
    num = 0;
    return *this;
}

UserNum& UserNum::operator=(unsigned int number)
{
    numbers.assign(1, number);
    num = 0;
    return *this;
}

unsigned int UserNum::at(unsigned int index) const
{
    return index < numbers.size() ? numbers[index] : Invalid;
}

bool UserNum::isValid() const
{
    // A wildcard passes as valid; a value without components does not.
    return !numbers.empty() && std::find(numbers.begin(), numbers.end(), Invalid) == numbers.end();
}

bool UserNum::isWildcardAt(unsigned int index) const
{
    return index < numbers.size() && (numbers[index] == Wildcard || numbers[index] == 0);
}

bool UserNum::hasWildcard() const
{
    return std::any_of(numbers.begin(), numbers.end(), [](unsigned int n) { return n == Wildcard || n == 0; });
}

unsigned int UserNum::child() const
{
    return numbers.empty() ? Invalid : numbers.back();
}

unsigned int& UserNum::child()
{
    if (numbers.empty())
        numbers.assign(1, Invalid);
    return numbers.back();
}

UserNum UserNum::parent() const
{
    return numbers.size() >= 2 ? *this >> 1 : *this;
}

bool UserNum::operator<(UserNum const& other) const
{
    // A number sorts before its own parts: 101, then 101.2, then 102. A wildcard is a very large
    // value and so sorts after ordinary numbers.
    return std::lexicographical_compare(numbers.begin(), numbers.end(), other.numbers.begin(), other.numbers.end());
}

int UserNum::compare(UserNum const& other) const
{
    return *this == other ? 0 : *this < other ? -1 : 1;
}

UserNum& UserNum::operator<<(UserNum const& other)
{
    numbers.insert(numbers.end(), other.numbers.begin(), other.numbers.end());
    return *this;
}

UserNum UserNum::reread() const
{
    qor::text_base<wchar_t> text(63, 0);
    text << *this;
    // A wildcard was written as a space, which the token reader skips, finding no digits.
    return UserNum(text);
}

UserNum UserNum::incr(unsigned int index)
{
    // This is the vector's at, which throws std::out_of_range for a bad index before anything
    // changes, unlike the class's own at.
    ++numbers.at(index);
    return reread();
}

UserNum UserNum::decr(unsigned int index)
{
    // Taking one from 0 would wrap round to Invalid. The checked access here also covers the
    // unchecked one below.
    if (numbers.at(index) == 0)
        return UserNum();
    --numbers[index];
    return reread();
}

UserNum UserNum::operator++()
{
    // Needs at least one component, since back() on an empty vector is undefined.
    ++numbers.back();
    return reread();
}

UserNum UserNum::operator--()
{
    --numbers.back();
    return reread();
}

UserNum UserNum::operator++(int)
{
    // The copy has to be taken before the component changes.
    UserNum const before = reread();
    ++numbers.back();
    return before;
}

UserNum UserNum::operator--(int)
{
    UserNum const before = reread();
    --numbers.back();
    return before;
}

void UserNum::bumpToNextHundredthSlot()
{
    unsigned int& last = child();
    // 150 gives 100 + 101 = 201. An exact hundred is handled apart because the same sum would skip
    // a whole hundred: 200 gives 201, not 301.
    last = last % 100 ? last / 100 * 100 + 101 : last + 1;
}

void UserNum::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(get_type_code(this)));
}

void UserNum::load(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(get_type_code(this)));
    // The older form held one number in `num`. This version writes 0 there,
    // so 0 is no older number: taking it would turn the default value into
    // the wildcard 0.
    if ((numbers.empty() || numbers.front() == Invalid) && num != Invalid && num != 0) {
        // Once moved into the components the number is cleared, so the next save writes the newer
        // form.
        numbers.assign(1, num);
        num = 0;
    }
}

UserNum operator>>(UserNum const& value, unsigned int n)
{
    auto const& c = value.components();
    // The size test keeps end() - n from running before the start: 5.3.1 >> 1 is 5.3, and a shift
    // by 3 or more leaves no components.
    return FromComponents(n >= c.size() ? std::vector<unsigned int>()
                                        : std::vector<unsigned int>(c.begin(), c.end() - n));
}

UserNum operator-(UserNum const& a, UserNum const& b)
{
    auto const& c = a.components();
    // 101.2.3 - 101.2 is 3. With nothing shared the whole of a comes back, and with equal values
    // the result has no components.
    return FromComponents(std::vector<unsigned int>(c.begin() + static_cast<std::ptrdiff_t>(SharedRun(a, b)), c.end()));
}

UserNum operator&(UserNum const& a, UserNum const& b)
{
    std::size_t const run = SharedRun(a, b);
    if (run == 0)
        return UserNum();
    auto const& c = a.components();
    return FromComponents(std::vector<unsigned int>(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(run)));
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, UserNum const& value)
{
    bool first = true;
    for (unsigned int n : value.components()) {
        if (!first)
            text << L'.';
        first = false;
        // The components 5, Wildcard, 1 come out as "5. .1".
        if (n == UserNum::Wildcard)
            text << L' ';
        else
            text << n;
    }
    return text;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, UserNum const& value)
{
    qor::text_base<wchar_t> wide(63, 0);
    wide << value;
    return text << wide.c_str();
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, UserNum& value)
{
    QStringList const parts = QString::fromWCharArray(text.c_str(), static_cast<int>(text.length())).split(u'.');
    std::vector<unsigned int> components;
    components.reserve(static_cast<std::size_t>(parts.size()));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString const& part = parts[i];
        if (part.isEmpty()) {
            // An empty text splits into one empty part and so reads as a single wildcard.
            components.push_back(UserNum::Wildcard);
        } else if (part.size() > (i == 0 ? 8 : 4)) {
            // The first part may have eight characters and later ones four, leading zeros
            // included. In 1.12345 the second component becomes invalid, yet the parts after it
            // are still read.
            components.push_back(UserNum::Invalid);
        } else {
            bool ok = false;
            unsigned int const n = part.toUInt(&ok, 10);
            if (!ok) {
                // One bad part discards the components gathered so far; value is not touched
                // before this point or the final assignment.
                value = UserNum();
                return text;
            }
            components.push_back(n);
        }
    }
    value = std::move(components);
    return text;
}

xtti::member_map const UserNum::member_list =
    XTTI_MEMBERS(UserNum, XTTI_MEMBER(num, 22, 1040), XTTI_MEMBER(numbers, 1313, 3124));

} // namespace Lumadex

XTTI_CLASS(Lumadex_UserNum, Lumadex::UserNum, 279, "UserNum", Lumadex::UserNum::member_list, lifecycle, stream,
           class_compare, text, single_field);
