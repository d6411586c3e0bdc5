#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>

namespace qor {

// A standard string that also builds from a zero-terminated string of either
// width. A null pointer gives an empty string. Narrow bytes widen by sign
// extension; wide characters keep their low byte (unlike the texts' 0xFF rule).
template <class T>
class string : public std::basic_string<T> {
    using base = std::basic_string<T>;

public:
    using base::base;
    using base::operator=;

    string() = default;
    string(base const& s) : base(s) {}
    string(base&& s) noexcept : base(std::move(s)) {}
    string(char const* s) { assign_from(s); }
    string(wchar_t const* s) { assign_from(s); }

    string& operator=(char const* s)
    {
        assign_from(s);
        return *this;
    }
    string& operator=(wchar_t const* s)
    {
        assign_from(s);
        return *this;
    }

private:
    template <class U>
    void assign_from(U const* s)
    {
        this->clear();
        if (!s)
            return;
        if constexpr (std::is_same_v<T, U>) {
            this->append(s);
        } else {
            size_t n = 0;
            while (s[n])
                ++n;
            this->resize(n);
            for (size_t i = 0; i < n; ++i) {
                if constexpr (std::is_same_v<T, wchar_t>)
                    (*this)[i] = static_cast<wchar_t>(static_cast<signed char>(s[i]));
                else
                    (*this)[i] = static_cast<char>(static_cast<unsigned char>(s[i] & 0xFF));
            }
        }
    }
};

using cstring = string<char>;
using gstring = string<wchar_t>;

} // namespace qor

template <class T>
struct std::hash<qor::string<T>> : std::hash<std::basic_string<T>> {};
