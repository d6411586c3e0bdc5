// Looks at one access question for a user of 20 groups, the granting group
// last, beside the same question on std::bitset rights held in a plain
// vector; and at the same question asked of the show's security for the
// user logged in on this node, one of 50, beside the answer read from a
// precomputed map of user name to rights.

#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"
#include "lightinglayer/lumadex/show/lumadex_show_user.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/lumadex/ShowServer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <bitset>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;

constexpr unsigned int Groups = 20;
constexpr unsigned int FirstGroupId = 100;
constexpr unsigned int AskedZone = 9;
constexpr unsigned int Users = 50;

// Objects are stored only once every registration is in.
void CloseRegistry()
{
    if (!xtti::is_initialised())
        xtti::initialise();
}

// The groups of the user, of which only the last grants the right on the
// asked zone, so that every group is looked at; the user's own rights are
// on other zones.
void MakeGroups(Comm::Array& groups, ShowUser& user)
{
    for (unsigned int g = 0; g < Groups; ++g) {
        auto* group = new ShowSecurityGroup;
        group->zoneRights[ACCESS_READ].set(g % AskedZone);
        if (g + 1 == Groups)
            group->zoneRights[ACCESS_UPDATE].set(AskedZone);
        Comm::object_reference at;
        at.id = FirstGroupId + g;
        groups.AddObject(at, Comm::ObjectRef<Comm::Object>(group), throw_off);
        user.memberships.push_back(ShowSecurityGroupId(FirstGroupId + g));
    }
    user.zoneRights[ACCESS_UPDATE].set(0);
    user.disabledZoneRights[ACCESS_UPDATE].set(1);
}

class GroupShow {
public:
    GroupShow()
    {
        CloseRegistry();
        m_show.Open();
        ShowSecurityGroup::parray = m_show.Array(ShowSecurityGroup::ArrayId);
        MakeGroups(*ShowSecurityGroup::parray, m_user);
    }
    ~GroupShow() { ShowSecurityGroup::parray = {}; }

    ShowUser const& User() const { return m_user; }

private:
    testsupport::ShowServer m_show{{ShowSecurityGroup::GetSchema()}};
    ShowUser m_user;
};

void HasAccessGut(benchmark::State& state)
{
    GroupShow const show;
    ZoneSet zones(ZoneAccessRights::PresetZones, false);
    zones.set(AskedZone);
    bool held = false;
    for (auto _ : state) {
        held = show.User().HasAccess(zones, ACCESS_UPDATE);
        benchmark::DoNotOptimize(held);
    }
    if (!held)
        state.SkipWithError("the last group's grant was not found");
}

using Zones = std::bitset<ZoneAccessRights::PresetZones>;
struct Rights {
    std::array<Zones, 4> zones;
};

void HasAccessReference(benchmark::State& state)
{
    std::vector<Rights> groups(Groups);
    for (unsigned int g = 0; g < Groups; ++g)
        groups[g].zones[ACCESS_READ].set(g % AskedZone);
    groups.back().zones[ACCESS_UPDATE].set(AskedZone);
    Rights own;
    Rights withdrawn;
    own.zones[ACCESS_UPDATE].set(0);
    withdrawn.zones[ACCESS_UPDATE].set(1);
    Zones zones;
    zones.set(AskedZone);
    bool held = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(groups.data());
        held = false;
        if ((withdrawn.zones[ACCESS_UPDATE] & zones).none()) {
            held = (own.zones[ACCESS_UPDATE] & zones).any();
            for (Rights const& group : groups) {
                if (held)
                    break;
                held = (group.zones[ACCESS_UPDATE] & zones).any();
            }
        }
        benchmark::DoNotOptimize(held);
    }
}

// A served show of 50 users alike but for their names, each of the 20
// groups, the last of them logged in on this node.
class LoggedInShow {
public:
    LoggedInShow()
    {
        CloseRegistry();
        m_show.Open();
        ShowUser model;
        MakeGroups(*ShowSecurityGroup::parray, model);
        for (unsigned int u = 0; u < Users; ++u) {
            Comm::ObjectRef<ShowUser> user(new ShowUser(model));
            user->name = Name(u);
            m_show.Add(user);
        }
        m_show.AddMyNode(Name(Users - 1).c_str());
    }

    static std::wstring Name(unsigned int user) { return L"User " + std::to_wstring(user); }

private:
    testsupport::SecureShow m_show{false};
};

void SecurityHasAccessGut(benchmark::State& state)
{
    LoggedInShow const show;
    ZoneSet zones(ZoneAccessRights::PresetZones, false);
    zones.set(AskedZone);
    bool held = false;
    for (auto _ : state) {
        held = Security::HasAccess(zones, ACCESS_UPDATE);
        benchmark::DoNotOptimize(held);
    }
    if (!held)
        state.SkipWithError("the logged-in user's grant was not found");
}

void SecurityHasAccessReference(benchmark::State& state)
{
    // Each user's own rights and its groups' made into one set ahead.
    struct Held {
        Rights granted;
        Rights withdrawn;
    };
    std::map<std::wstring, Held> users;
    for (unsigned int u = 0; u < Users; ++u) {
        Held& held = users[LoggedInShow::Name(u)];
        held.granted.zones[ACCESS_UPDATE].set(0);
        held.granted.zones[ACCESS_UPDATE].set(AskedZone);
        for (unsigned int g = 0; g < Groups; ++g)
            held.granted.zones[ACCESS_READ].set(g % AskedZone);
        held.withdrawn.zones[ACCESS_UPDATE].set(1);
    }
    std::wstring const current = LoggedInShow::Name(Users - 1);
    Zones zones;
    zones.set(AskedZone);
    bool held = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(current.data());
        auto const found = users.find(current);
        held = found != users.end() && (found->second.withdrawn.zones[ACCESS_UPDATE] & zones).none() &&
               (found->second.granted.zones[ACCESS_UPDATE] & zones).any();
        benchmark::DoNotOptimize(held);
    }
}

} // namespace

BENCHMARK(HasAccessGut)->Name("UserHasAccess/gut");
BENCHMARK(HasAccessReference)->Name("UserHasAccess/reference");
BENCHMARK(SecurityHasAccessGut)->Name("SecurityHasAccess/gut");
BENCHMARK(SecurityHasAccessReference)->Name("SecurityHasAccess/reference");
