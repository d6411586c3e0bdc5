// Looks at one access question for a user of 20 groups, the granting group
// last, beside the same question on std::bitset rights held in a plain
// vector.

#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"
#include "lightinglayer/lumadex/show/lumadex_show_user.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/ShowServer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <bitset>
#include <vector>

namespace {

using namespace Lumadex;

constexpr unsigned int Groups = 20;
constexpr unsigned int FirstGroupId = 100;
constexpr unsigned int AskedZone = 9;

// Only the last group grants the right on the asked zone, so every group
// is looked at.
class GroupShow {
public:
    GroupShow()
    {
        // Objects are stored only once every registration is in.
        if (!xtti::is_initialised())
            xtti::initialise();
        m_show.Open();
        ShowSecurityGroup::parray = m_show.Array(ShowSecurityGroup::ArrayId);
        for (unsigned int g = 0; g < Groups; ++g) {
            auto* group = new ShowSecurityGroup;
            group->zoneRights[ACCESS_READ].set(g % AskedZone);
            if (g + 1 == Groups)
                group->zoneRights[ACCESS_UPDATE].set(AskedZone);
            Comm::object_reference at;
            at.id = FirstGroupId + g;
            m_show.Array(ShowSecurityGroup::ArrayId)->AddObject(at, Comm::ObjectRef<Comm::Object>(group), throw_off);
            m_user.memberships.push_back(ShowSecurityGroupId(FirstGroupId + g));
        }
        m_user.zoneRights[ACCESS_UPDATE].set(0);
        m_user.disabledZoneRights[ACCESS_UPDATE].set(1);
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

} // namespace

BENCHMARK(HasAccessGut)->Name("UserHasAccess/gut");
BENCHMARK(HasAccessReference)->Name("UserHasAccess/reference");
