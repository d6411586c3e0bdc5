#include "lightinglayer/lumadex/misc/lumadex_token_registration.h"

#include "lightinglayer/lumadex/misc/lumadex_language.h"

#include <map>
#include <mutex>

namespace Lumadex {

namespace {

struct Tokens {
    std::mutex lock;
    std::map<unsigned int, TokenText> texts;
};

Tokens& TheTokens()
{
    static Tokens tokens;
    return tokens;
}

} // namespace

void TokenRegistration::Register(unsigned int token, TokenText const& text)
{
    Tokens& tokens = TheTokens();
    std::lock_guard const hold(tokens.lock);
    tokens.texts.insert_or_assign(token, text);
}

void TokenRegistration::Unregister(unsigned int token)
{
    Tokens& tokens = TheTokens();
    std::lock_guard const hold(tokens.lock);
    tokens.texts.erase(token);
}

wchar_t const* TokenRegistration::Text(unsigned int token)
{
    Tokens& tokens = TheTokens();
    TokenText text;
    {
        std::lock_guard const hold(tokens.lock);
        auto const found = tokens.texts.find(token);
        if (found == tokens.texts.end())
            return nullptr;
        text = found->second;
    }
    if (wchar_t const* const* direct = std::get_if<wchar_t const*>(&text))
        return *direct;
    return LanguageText(std::get<unsigned int>(text));
}

} // namespace Lumadex
