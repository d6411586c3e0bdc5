// The readers of the show's security records, as peers send them and
// archives hold them: zone sets, the four zone sets of a holder of rights,
// memberships, the chat set and whole users. The first byte picks the type
// (past them: a stored password value), the second whether the stream is
// tagged (bit 0); the rest is the form. Whatever reads whole writes back a
// form that reads whole as itself; a password value that is not one of
// ours matches its own reversal and nothing else.

#include "lightinglayer/lumadex/show/lumadex_show_user.h"
#include "testsupport/fuzz/PlainForms.h"
#include "testsupport/system/ByteStream.h"

#include <iterator>
#include <vector>

namespace {

using testsupport::fuzz::Check;
using testsupport::fuzz::WrittenBack;
using Bytes = std::vector<std::uint8_t>;

xtti::type_code const securityCodes[] = {4, 329, 335, 1611, 336};
constexpr std::size_t head = 2;

// Two bytes a character, as streams carry them.
void CheckPassword(std::uint8_t const* data, std::size_t size)
{
    qor::gstring stored;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        stored.push_back(static_cast<wchar_t>(data[i] << 8 | data[i + 1]));
    Lumadex::HashedPassword const value(stored);
    if (!value.IsLegacy())
        return;
    Check(value.Matches(qor::gstring(stored.rbegin(), stored.rend())), "a legacy value does not match its reversal");
    Check(stored.empty() || !value.Matches(stored + L"x"), "a legacy value matches a longer password");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < head)
        return 0;
    if (data[0] >= std::size(securityCodes)) {
        CheckPassword(data + head, size - head);
        return 0;
    }
    xtti::type_reg const& reg = xtti::TypeReg(securityCodes[data[0]]);
    bool const tagged = data[1] & 1;
    Bytes const once = WrittenBack(reg, Bytes(data + head, data + size), -1, tagged);
    if (once.empty())
        return 0;
    Bytes const twice = WrittenBack(reg, once, -1, tagged);
    Check(twice == once, "a security record's own form does not read back as itself");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Lumadex::ShowUser user(
        Lumadex::ShowUserInit{L"Ann", Lumadex::ShowUser::full_object_access, Lumadex::ShowUser::full_zone_access});
    user.hashedPassword = Lumadex::HashedPassword(L"terces");
    user.ownedZones.Add(40);
    user.memberships.push_back(Lumadex::ShowSecurityGroupId(7));
    user.chatMessagesCleared = {L"a", L"b"};
    void const* values[] = {&user.ownedZones, &user.zoneRights, &user.memberships, &user.chatMessagesCleared, &user};
    char const* names[] = {"zoneset", "zonerights", "memberships", "chat", "user"};
    for (std::uint8_t index = 0; index < std::size(securityCodes); ++index)
        for (std::uint8_t tagged = 0; tagged < 2; ++tagged) {
            xtti::type_reg const& reg = xtti::TypeReg(securityCodes[index]);
            testsupport::ByteStream out({}, 0, tagged);
            reg.save(out, values[index], reg);
            Bytes bytes{index, tagged};
            bytes.insert(bytes.end(), out.Bytes().begin(), out.Bytes().end());
            seeds.Add(std::string(names[index]) + (tagged ? "-tagged" : ""), bytes);
        }
    Bytes legacy{static_cast<std::uint8_t>(std::size(securityCodes)), 0, 0, 't', 0, 'e', 0, 'r'};
    seeds.Add("legacy-password", legacy);
    Bytes marked{static_cast<std::uint8_t>(std::size(securityCodes)), 0};
    for (wchar_t c : qor::gstring(L"\x0001pbkdf2-sha256$1$00$00")) {
        marked.push_back(static_cast<std::uint8_t>(c >> 8));
        marked.push_back(static_cast<std::uint8_t>(c));
    }
    seeds.Add("marked-password", marked);
}
