#pragma once

#include "system/qorlib/string.h"

namespace qor {
class istream;
class ostream;
} // namespace qor

namespace Lumadex {

// The login service's requests and replies as bytes, after the service
// header: a 16-bit command id, the user name as a wide string and, for a
// login, the password with its characters last first. The reversal is the
// wire form every node speaks, not a protection. A reply is one 16-bit code.
class UserLogin {
public:
    UserLogin() = delete;

    static constexpr unsigned short LoginCommand = 1;
    static constexpr unsigned short LogoutCommand = 2;

    enum Code : unsigned short {
        Accepted = 0,
        NotServer = 2,
        BadName = 3,
        // An unreadable password, or a refused login.
        Refused = 4,
        NoSuchUser = 5,
    };

    static void WriteLogin(qor::ostream& stream, qor::gstring const& name, qor::gstring const& password);
    static void WriteLogout(qor::ostream& stream, qor::gstring const& name);

    // The arguments of a login after its command id: Accepted with the name
    // and the entered password (turned back), BadName or Refused for what
    // could not be read. The reversed field is wiped before it is let go.
    static Code ReadLogin(qor::istream& stream, qor::gstring& name, qor::gstring& password);
    // The name of a logout after its command id: Accepted or BadName.
    static Code ReadLogout(qor::istream& stream, qor::gstring& name);

    // The characters last first.
    static qor::gstring Reversed(qor::gstring const& text);
    // Overwrites the characters before the text is let go.
    static void Wipe(qor::gstring& text);
};

} // namespace Lumadex
