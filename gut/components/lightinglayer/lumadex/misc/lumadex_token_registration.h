#pragma once

#include <variant>

namespace Lumadex {

// The words of a token: a text of the language table by its number, or a
// text given directly, which must outlive its registration.
using TokenText = std::variant<unsigned int, wchar_t const*>;

// The process's token registry: the client that names the tokens registers
// each one's words; descriptions look them up by token number.
class TokenRegistration {
public:
    static void Register(unsigned int token, TokenText const& text);
    static void Unregister(unsigned int token);
    // The token's words; null for a token nobody registered and for a
    // number the language table does not hold.
    static wchar_t const* Text(unsigned int token);
};

} // namespace Lumadex
