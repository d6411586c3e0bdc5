#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/UserRights.h"

#include <functional>
#include <mutex>
#include <vector>

namespace testsupport {

// A patched show that is current while the object lives, with the array
// pointers of fixtures and types set and the user holding every right on
// zone 1 alone:
// - logical nodes 1, a console (net number 9); 2, a one-universe
//   processor numbered 5 without a name; 3, a four-universe one, 6 "Stage
//   Left"; 4, a sixteen-universe one, 7 "Rig"; 5, a plain output box 8; 6,
//   a one-universe processor of net number 0;
// - type 7 "Wash";
// - fixtures in zone 1: 1 (type 7) at 1/1 of node 2 ("front") and its
//   intensity at 2/101 of node 3 ("über"); 2 (no type), on a media server
//   only; 4 (type 7) at 2/1 of node 3; 5 (type 7) at 1/1 of node 99, which
//   the show lacks; and 3 (type 7) at 1/11 of node 3, in zone 5;
// - the DMX map of those on nodes 2 and 3: universe 0 of node 2 holds
//   fixture 1 (12 channels from 0); universe 0 of node 3 fixture 3 (6 from
//   10); universe 1 of node 3 fixture 4 (4 from 0) and fixture 1's intensity
//   (1 from 100).
// More fixtures come from `more`, before the show opens.
class PatchedShow {
public:
    static constexpr unsigned int Wash = 7;
    static constexpr unsigned int Console = 1, Rx240 = 2, Rx1300 = 3, Rx5200 = 4, PlainBox = 5, Unnumbered = 6;
    static constexpr unsigned int PublicArrayId = 0;

    explicit PatchedShow(std::function<void(CurrentShow&)> const& more = [](CurrentShow&) {})
    {
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, Console, new Lumadex::ConsoleClient(9));
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, Rx240, Numbered<Lumadex::OutputBox240>(5, L""));
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, Rx1300, Numbered<Lumadex::OutputBox1300>(6, L"Stage Left"));
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, Rx5200, Numbered<Lumadex::OutputBox5200>(7, L"Rig"));
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, PlainBox, Numbered<Lumadex::OutputBox>(8, L""));
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, Unnumbered, Numbered<Lumadex::OutputBox240>(0, L""));

        auto* wash = new Lumadex::Type;
        wash->name = L"Wash";
        m_show.Store(Lumadex::Type::ArrayId, Wash, wash);

        Lumadex::Fixture* first = Patched(1, Wash, 1);
        first->patchRecords.push_back(Dmx(Rx240, 0, 0, Lumadex::DmxPatchPointId::Fixture, L"front"));
        first->patchRecords.push_back(Dmx(Rx1300, 1, 100, Lumadex::DmxPatchPointId::Intensity, L"\u00FCber"));
        Lumadex::Fixture* media = Patched(2, Lumadex::TypeId().id, 1);
        media->patchRecords.push_back(new Lumadex::KestrineRecord);
        Patched(3, Wash, 5)->patchRecords.push_back(Dmx(Rx1300, 0, 10, Lumadex::DmxPatchPointId::Fixture, L""));
        Patched(4, Wash, 1)->patchRecords.push_back(Dmx(Rx1300, 1, 0, Lumadex::DmxPatchPointId::Fixture, L""));
        Patched(5, Wash, 1)->patchRecords.push_back(Dmx(99, 0, 0, Lumadex::DmxPatchPointId::Fixture, L""));

        auto* map = new Lumadex::DmxMap;
        auto* front = new Lumadex::DmxMapUniverse(Rx240, 0);
        front->fixtures.push_back(new Lumadex::DmxMapFixture(1, 0, 12, Lumadex::DmxPatchPointId::Fixture));
        map->universes.push_back(front);
        auto* left = new Lumadex::DmxMapUniverse(Rx1300, 0);
        left->fixtures.push_back(new Lumadex::DmxMapFixture(3, 10, 6, Lumadex::DmxPatchPointId::Fixture));
        map->universes.push_back(left);
        auto* second = new Lumadex::DmxMapUniverse(Rx1300, 1);
        second->fixtures.push_back(new Lumadex::DmxMapFixture(4, 0, 4, Lumadex::DmxPatchPointId::Fixture));
        second->fixtures.push_back(new Lumadex::DmxMapFixture(1, 100, 1, Lumadex::DmxPatchPointId::Intensity));
        map->universes.push_back(second);
        m_show.Store(PublicArrayId, 0, map);

        more(m_show);
        m_show.Open();
        Lumadex::Fixture::parray = m_show.Array(Lumadex::Fixture::ArrayId);
        Lumadex::Type::parray = m_show.Array(Lumadex::Type::ArrayId);
    }
    ~PatchedShow()
    {
        Lumadex::Fixture::parray = Comm::ArrayRef();
        Lumadex::Type::parray = Comm::ArrayRef();
    }
    PatchedShow(PatchedShow const&) = delete;
    PatchedShow& operator=(PatchedShow const&) = delete;

    CurrentShow& Show() { return m_show; }
    // The fixture as the show holds it, or null.
    Comm::ConstObjectRef<Lumadex::Fixture> FixtureOf(unsigned int id) const
    {
        return Comm::ConstObjectRef<Lumadex::Fixture>(
            m_show.Array(Lumadex::Fixture::ArrayId)->GetObject(id, throw_off));
    }

    // A fixture of the type and number in one zone, stored under its number.
    static Lumadex::Fixture* Made(unsigned int number, unsigned int type, unsigned int zone)
    {
        auto* fixture = new Lumadex::Fixture(type, Lumadex::UserNum(number));
        fixture->zoneset = Lumadex::ZoneSet();
        fixture->zoneset.Add(zone);
        return fixture;
    }
    static Lumadex::DMXRecord* Dmx(unsigned int ob, unsigned int universe, unsigned int channel,
                                   Lumadex::DmxPatchPointId point, wchar_t const* note)
    {
        auto* record = new Lumadex::DMXRecord(ob, universe, channel, point);
        record->comment = note;
        return record;
    }

private:
    template <class Node>
    static Node* Numbered(unsigned int number, wchar_t const* name)
    {
        auto* node = new Node;
        node->userId = Lumadex::UserIdentifier(number, name);
        return node;
    }
    static Lumadex::ZoneSet ZoneOne()
    {
        Lumadex::ZoneSet zones;
        zones.Add(1);
        return zones;
    }
    Lumadex::Fixture* Patched(unsigned int number, unsigned int type, unsigned int zone)
    {
        Lumadex::Fixture* const fixture = Made(number, type, zone);
        m_show.Store(Lumadex::Fixture::ArrayId, number, fixture);
        return fixture;
    }

    ScopedUserRights const m_rights{ZoneOne()};
    CurrentShow m_show{{PublicArrayId, Lumadex::Type::ArrayId, Lumadex::Fixture::ArrayId},
                       {Lumadex::LogicalNodeArray::GetSchema()}};
};

// The fixture array's merged change sets, by the ids each holds, as they come.
class FixtureChangeSets {
public:
    explicit FixtureChangeSets(Comm::Array& fixtures)
    {
        QObject::connect(
            &fixtures, &Comm::Array::txObjectChange, &fixtures,
            [this](Comm::ObjectMap const& objects) {
                std::vector<unsigned int> ids;
                for (auto const& [id, object] : objects)
                    ids.push_back(id);
                qor::checked_lock const hold(m_lock);
                m_sets.push_back(ids);
            },
            Qt::DirectConnection);
    }
    std::vector<std::vector<unsigned int>> Sets()
    {
        qor::checked_lock const hold(m_lock);
        return m_sets;
    }

private:
    qor::checked_mutex m_lock;
    std::vector<std::vector<unsigned int>> m_sets GUT_GUARDED_BY(m_lock);
};

} // namespace testsupport
