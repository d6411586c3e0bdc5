// Looks at one access question for a user of 20 groups, the granting group
// last, beside the same question on std::bitset rights held in a plain
// vector; and at the same question asked of the show's security for the
// user logged in on this node, one of 50, beside the answer read from a
// precomputed map of user name to rights. Each question is also timed
// alternately with its reference in one run.

#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"
#include "lightinglayer/lumadex/show/lumadex_show_user.h"
#include "system/xtti/xtti.h"
#include "testsupport/bench/PairedTiming.h"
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

ZoneSet AskedZones()
{
    ZoneSet zones(ZoneAccessRights::PresetZones, false);
    zones.set(AskedZone);
    return zones;
}

// The question asked of the user, one call a question.
class UserAsked {
public:
    bool operator()() const
    {
        bool const held = m_show.User().HasAccess(m_zones, ACCESS_UPDATE);
        benchmark::DoNotOptimize(held);
        return held;
    }

private:
    GroupShow const m_show;
    ZoneSet const m_zones = AskedZones();
};

using Zones = std::bitset<ZoneAccessRights::PresetZones>;
struct Rights {
    std::array<Zones, 4> zones;
};

// The same question of the user's rights and its groups' as bitsets in a
// plain vector.
class UserAskedReference {
public:
    UserAskedReference() : m_groups(Groups)
    {
        for (unsigned int g = 0; g < Groups; ++g)
            m_groups[g].zones[ACCESS_READ].set(g % AskedZone);
        m_groups.back().zones[ACCESS_UPDATE].set(AskedZone);
        m_own.zones[ACCESS_UPDATE].set(0);
        m_withdrawn.zones[ACCESS_UPDATE].set(1);
        m_zones.set(AskedZone);
    }

    bool operator()() const
    {
        benchmark::DoNotOptimize(m_groups.data());
        bool held = false;
        if ((m_withdrawn.zones[ACCESS_UPDATE] & m_zones).none()) {
            held = (m_own.zones[ACCESS_UPDATE] & m_zones).any();
            for (Rights const& group : m_groups) {
                if (held)
                    break;
                held = (group.zones[ACCESS_UPDATE] & m_zones).any();
            }
        }
        benchmark::DoNotOptimize(held);
        return held;
    }

private:
    std::vector<Rights> m_groups;
    Rights m_own;
    Rights m_withdrawn;
    Zones m_zones;
};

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

// The question asked of the show's security, one call a question.
class SecurityAsked {
public:
    bool operator()() const
    {
        bool const held = Security::HasAccess(m_zones, ACCESS_UPDATE);
        benchmark::DoNotOptimize(held);
        return held;
    }

private:
    LoggedInShow const m_show;
    ZoneSet const m_zones = AskedZones();
};

// The same question answered from a map of user name to rights, each
// user's own rights and its groups' made into one set ahead.
class SecurityAskedReference {
public:
    SecurityAskedReference()
    {
        for (unsigned int u = 0; u < Users; ++u) {
            Held& held = m_users[LoggedInShow::Name(u)];
            held.granted.zones[ACCESS_UPDATE].set(0);
            held.granted.zones[ACCESS_UPDATE].set(AskedZone);
            for (unsigned int g = 0; g < Groups; ++g)
                held.granted.zones[ACCESS_READ].set(g % AskedZone);
            held.withdrawn.zones[ACCESS_UPDATE].set(1);
        }
        m_zones.set(AskedZone);
    }

    bool operator()() const
    {
        benchmark::DoNotOptimize(m_current.data());
        auto const found = m_users.find(m_current);
        bool const held = found != m_users.end() && (found->second.withdrawn.zones[ACCESS_UPDATE] & m_zones).none() &&
                          (found->second.granted.zones[ACCESS_UPDATE] & m_zones).any();
        benchmark::DoNotOptimize(held);
        return held;
    }

private:
    struct Held {
        Rights granted;
        Rights withdrawn;
    };
    std::map<std::wstring, Held> m_users;
    std::wstring const m_current = LoggedInShow::Name(Users - 1);
    Zones m_zones;
};

// A question's benchmarks: ours alone, the reference alone and the two
// paired; ours must find the grant that the fixture holds.
template <class Asked, class Reference>
struct Question {
    static void Gut(benchmark::State& state)
    {
        Asked const ask;
        testsupport::PairedTiming::RunAlone(state, ask);
        if (!ask())
            state.SkipWithError("the grant was not found");
    }
    static void Ref(benchmark::State& state) { testsupport::PairedTiming::RunAlone(state, Reference()); }
    static void Paired(benchmark::State& state)
    {
        Asked const ask;
        testsupport::PairedTiming::Run(state, ask, Reference());
        if (!ask())
            state.SkipWithError("the grant was not found");
    }
};
using UserQuestion = Question<UserAsked, UserAskedReference>;
using SecurityQuestion = Question<SecurityAsked, SecurityAskedReference>;

} // namespace

BENCHMARK(UserQuestion::Gut)->Name("UserHasAccess/gut");
BENCHMARK(UserQuestion::Ref)->Name("UserHasAccess/reference");
BENCHMARK(UserQuestion::Paired)->Name("UserHasAccess/paired");
BENCHMARK(SecurityQuestion::Gut)->Name("SecurityHasAccess/gut");
BENCHMARK(SecurityQuestion::Ref)->Name("SecurityHasAccess/reference");
BENCHMARK(SecurityQuestion::Paired)->Name("SecurityHasAccess/paired");
