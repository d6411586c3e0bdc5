#include "system/qorlib/decimal.h"

#include "system/qorlib/text.h"

namespace {

constexpr uint16_t invalid_whole = 65535;
constexpr uint16_t max_whole = 65534;
constexpr uint32_t fraction_unit = 10000;

bool IsInvalid(unionable_decimal const& v)
{
    return v.whole >= invalid_whole || v.fraction >= fraction_unit;
}

void SetInvalid(unionable_decimal& v)
{
    v = decimal::invalid;
}

template <class C>
bool IsDigit(C c)
{
    return c >= C('0') && c <= C('9');
}

template <class C>
void Parse(unionable_decimal& v, C const* s)
{
    v.whole = 0;
    v.fraction = 0;
    if (!s)
        return;
    uint32_t whole = 0;
    for (; IsDigit(*s); ++s) {
        whole = whole * 10 + static_cast<uint32_t>(*s - C('0'));
        if (whole > max_whole) {
            SetInvalid(v);
            return;
        }
    }
    v.whole = static_cast<uint16_t>(whole);
    if (*s != C('.'))
        return;
    ++s;
    uint32_t weight = 1000;
    uint32_t fraction = 0;
    for (; weight > 0 && IsDigit(*s); ++s, weight /= 10)
        fraction += static_cast<uint32_t>(*s - C('0')) * weight;
    v.fraction = static_cast<uint16_t>(fraction);
}

// The fraction digits from the thousands down, up to the last non-zero one.
template <class T>
void WriteFraction(qor::text_base<T>& t, uint32_t fraction)
{
    if (fraction == 0)
        return;
    t << ".";
    for (uint32_t weight = 1000; fraction != 0; weight /= 10) {
        t << static_cast<char>('0' + fraction / weight);
        fraction %= weight;
    }
}

template <class T>
qor::text_base<T>& Write(qor::text_base<T>& t, unionable_decimal const& v)
{
    if (IsInvalid(v))
        return t << "65535";
    t << unsigned{v.whole};
    WriteFraction(t, v.fraction);
    return t;
}

template <class T>
qor::text_base<T>& Read(qor::text_base<T>& t, unionable_decimal& v)
{
    unsigned long whole = 0;
    t >> whole;
    // An oversized whole part is the invalid value, as in the string parse,
    // rather than its low 16 bits.
    if (whole > max_whole) {
        SetInvalid(v);
    } else {
        v.whole = static_cast<uint16_t>(whole);
        v.fraction = 0;
    }
    if (t.length() == 0 || t.c_str()[0] != T('.'))
        return t;
    t.extract(1);
    uint32_t weight = 1000;
    uint32_t fraction = 0;
    unsigned consumed = 0;
    for (T const* p = t.c_str(); IsDigit(*p); ++p, ++consumed) {
        fraction += static_cast<uint32_t>(*p - T('0')) * weight;
        weight /= 10;
    }
    t.extract(consumed);
    if (!IsInvalid(v))
        v.fraction = static_cast<uint16_t>(fraction);
    return t;
}

} // namespace

unionable_decimal& unionable_decimal::operator=(char const* text)
{
    Parse(*this, text);
    return *this;
}

unionable_decimal& unionable_decimal::operator=(wchar_t const* text)
{
    Parse(*this, text);
    return *this;
}

unionable_decimal& unionable_decimal::operator+=(unionable_decimal const& other)
{
    if (IsInvalid(*this) || IsInvalid(other)) {
        SetInvalid(*this);
        return *this;
    }
    uint32_t fraction = uint32_t{this->fraction} + other.fraction;
    uint32_t carry = fraction >= fraction_unit ? 1 : 0;
    fraction -= carry * fraction_unit;
    uint32_t const whole = uint32_t{this->whole} + other.whole + carry;
    if (whole > max_whole) {
        SetInvalid(*this);
        return *this;
    }
    this->whole = static_cast<uint16_t>(whole);
    this->fraction = static_cast<uint16_t>(fraction);
    return *this;
}

unionable_decimal& unionable_decimal::operator-=(unionable_decimal const& other)
{
    if (IsInvalid(*this) || IsInvalid(other)) {
        SetInvalid(*this);
        return *this;
    }
    int32_t fraction = int32_t{this->fraction} - other.fraction;
    int32_t const borrow = fraction < 0 ? 1 : 0;
    fraction += borrow * static_cast<int32_t>(fraction_unit);
    int32_t const whole = int32_t{this->whole} - other.whole - borrow;
    if (whole < 0) {
        SetInvalid(*this);
        return *this;
    }
    this->whole = static_cast<uint16_t>(whole);
    this->fraction = static_cast<uint16_t>(fraction);
    return *this;
}

void unionable_decimal::ToText(qor::text_base<wchar_t>& text, unsigned int digits) const
{
    if (IsInvalid(*this)) {
        text << "???";
        return;
    }
    uint32_t whole = this->whole;
    uint32_t fraction = this->fraction;
    if (digits <= 3) {
        uint32_t step = 10000;
        for (unsigned i = 0; i < digits; ++i)
            step /= 10;
        fraction += step / 2;
        fraction -= fraction % step;
        if (fraction >= fraction_unit) {
            fraction -= fraction_unit;
            ++whole;
        }
    }
    // Rounding may carry the whole part to 65535: that is a number here,
    // not the invalid mark.
    text << static_cast<unsigned>(whole);
    WriteFraction(text, fraction);
}

unionable_decimal::operator qor::string<wchar_t>() const
{
    qor::text_base<wchar_t> text(15, 0);
    text << *this;
    return qor::string<wchar_t>(text.c_str());
}

qor::text_base<char>& operator<<(qor::text_base<char>& t, unionable_decimal const& v)
{
    return Write(t, v);
}
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, unionable_decimal const& v)
{
    return Write(t, v);
}
qor::text_base<char>& operator>>(qor::text_base<char>& t, unionable_decimal& v)
{
    return Read(t, v);
}
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, unionable_decimal& v)
{
    return Read(t, v);
}
