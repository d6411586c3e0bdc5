// The login service's readers over what a peer sends after the command id:
// the first byte picks the login (0) or the logout (1) reader, the rest is
// the request. Whatever a reader takes whole, the writer gives back as the
// same bytes; a password is only ever taken with its name.

#include "lightinglayer/lumadex/show/lumadex_user_login.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lumadex::UserLogin;
using testsupport::ByteStream;
using testsupport::fuzz::Check;

// The request's bytes after its command id, as the writer makes them.
Bytes Written(bool login, qor::gstring const& name, qor::gstring const& password)
{
    ByteStream out;
    if (login)
        UserLogin::WriteLogin(out, name, password);
    else
        UserLogin::WriteLogout(out, name);
    return Bytes(out.Bytes().begin() + 2, out.Bytes().end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    bool const login = data[0] == 0;
    Bytes const rest(data + 1, data + size);
    ByteStream in(rest);
    qor::gstring name;
    qor::gstring password;
    UserLogin::Code const code = login ? UserLogin::ReadLogin(in, name, password) : UserLogin::ReadLogout(in, name);
    Check(code == UserLogin::Accepted || code == UserLogin::BadName || (login && code == UserLogin::Refused),
          "a reader gave a code of neither reader");
    Check(code == UserLogin::Accepted || password.empty(), "a refused request left a password");
    if (code != UserLogin::Accepted)
        return 0;
    Bytes const again = Written(login, name, password);
    Check(again.size() <= rest.size() && Bytes(rest.begin(), rest.begin() + again.size()) == again,
          "what was read does not write back as the same bytes");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Bytes login{0};
    Bytes const request = Written(true, L"Ann", L"secret");
    login.insert(login.end(), request.begin(), request.end());
    seeds.Add("login", login);
    Bytes empty{0};
    Bytes const blank = Written(true, L"guest", L"");
    empty.insert(empty.end(), blank.begin(), blank.end());
    seeds.Add("login-blank", empty);
    Bytes logout{1};
    Bytes const out = Written(false, L"Ann", L"");
    logout.insert(logout.end(), out.begin(), out.end());
    seeds.Add("logout", logout);
    seeds.Add("cut", Bytes{0, 0, 0, 0, 9, 0});
}
