// The readers of the show's security records in their plain binary forms,
// as peers send them: zone sets, the four zone sets of a holder of rights,
// memberships, the chat set and whole users. The first byte picks the type,
// the rest is its form; whatever reads whole writes back a form that reads
// whole as the same bytes. A first byte past the types makes the rest a
// stored password value, two bytes a character: one that is not of our own
// form matches its reversal and nothing longer.

#include "lightinglayer/lumadex/show/lumadex_show_user.h"
#include "testsupport/fuzz/PlainForms.h"

#include <iterator>

namespace {

using testsupport::fuzz::Check;

xtti::type_code const securityCodes[] = {4, 329, 335, 1611, 336};
testsupport::fuzz::PlainForms const forms(securityCodes);
constexpr std::uint8_t passwordIndex = std::size(securityCodes);

void CheckPassword(std::uint8_t const* data, std::size_t size)
{
    qor::gstring stored;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        stored.push_back(static_cast<wchar_t>(data[i] << 8 | data[i + 1]));
    Lumadex::HashedPassword const value(stored);
    if (!value.IsLegacy())
        return;
    Check(value.Matches(qor::gstring(stored.rbegin(), stored.rend())), "a legacy value does not match its reversal");
    Check(!value.Matches(stored + L"x"), "a legacy value matches a longer password");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size >= 1 && data[0] == passwordIndex)
        CheckPassword(data + 1, size - 1);
    else
        forms.Test(data, size);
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
    forms.AddSeed(seeds, "zoneset", user.ownedZones);
    forms.AddSeed(seeds, "zonerights", 329, &user.zoneRights);
    forms.AddSeed(seeds, "memberships", user.memberships);
    forms.AddSeed(seeds, "chat", 1611, &user.chatMessagesCleared);
    forms.AddSeed(seeds, "user", user);
    std::vector<std::uint8_t> legacy{passwordIndex, 0, 't', 0, 'e', 0, 'r'};
    seeds.Add("legacy-password", legacy);
    std::vector<std::uint8_t> marked{passwordIndex};
    for (wchar_t c : qor::gstring(L"\x0001pbkdf2-sha256$1$00$00")) {
        marked.push_back(static_cast<std::uint8_t>(c >> 8));
        marked.push_back(static_cast<std::uint8_t>(c));
    }
    seeds.Add("marked-password", marked);
}
