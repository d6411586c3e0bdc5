/*
 * Writes and reads the login service's messages; each reader must take the fields in the order its
 * writer put them, and reversed password copies are wiped after use.
 */
#include "lightinglayer/lumadex/show/lumadex_user_login.h"

#include "system/qorlib/stream.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace Lumadex {

void UserLogin::WriteLogin(qor::ostream& stream, qor::gstring const& name, qor::gstring const& password)
{
    qor::gstring reversed = Reversed(password);
    stream << LoginCommand << name << reversed;
    Wipe(reversed);
}

void UserLogin::WriteLogout(qor::ostream& stream, qor::gstring const& name)
{
    stream << LogoutCommand << name;
}

UserLogin::Code UserLogin::ReadLogin(qor::istream& stream, qor::gstring& name, qor::gstring& password)
{
    if (ReadLogout(stream, name) != Accepted)
        return BadName;
    qor::gstring field;
    stream >> field;
    if (!stream.igood()) {
        Wipe(field);
        return Refused;
    }
    // Reversing twice restores the text: "abc" travels as "cba".
    password = Reversed(field);
    Wipe(field);
    return Accepted;
}

UserLogin::Code UserLogin::ReadLogout(qor::istream& stream, qor::gstring& name)
{
    stream >> name;
    return stream.igood() ? Accepted : BadName;
}

qor::gstring UserLogin::Reversed(qor::gstring const& text)
{
    qor::gstring reversed(text);
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

// OPENSSL_cleanse is used because a plain memset on text about to be dropped may be optimised
// away. It counts bytes, hence the factor.
void UserLogin::Wipe(qor::gstring& text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

} // namespace Lumadex
