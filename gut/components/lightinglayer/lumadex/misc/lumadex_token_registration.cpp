#include "lightinglayer/lumadex/misc/lumadex_token_registration.h"

#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "system/qorlib/thread_safety.h"

#include <map>

namespace Lumadex {

namespace {

struct Tokens {
    // A leaf: nothing else is taken while it is held.
    qor::checked_mutex lock;
    std::map<unsigned int, TokenText> texts GUT_GUARDED_BY(lock);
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
    qor::checked_lock const hold(tokens.lock);
    tokens.texts.insert_or_assign(token, text);
}

void TokenRegistration::Unregister(unsigned int token)
{
    Tokens& tokens = TheTokens();
    qor::checked_lock const hold(tokens.lock);
    tokens.texts.erase(token);
}

wchar_t const* TokenRegistration::Text(unsigned int token)
{
    Tokens& tokens = TheTokens();
    TokenText text;
    {
        qor::checked_lock const hold(tokens.lock);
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
