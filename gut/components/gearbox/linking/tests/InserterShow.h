#pragma once

#include "gearbox/model/fixture.h"
#include "gearbox/model/fixture_messages.h"
#include "gearbox/model/gearbox.h"

#include "cloud/cloud.h"
#include "cloud/tests/FakeLan.h"
#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lumadex/CurrentShow.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace linkingtest {

// One message a node's cloud dispatched: its id and the paths it set, in
// order (none for a removal's).
struct Received {
    std::int32_t id;
    std::vector<std::string> paths;
    bool operator==(Received const&) const = default;
};

inline void PrintTo(Received const& received, std::ostream* out)
{
    *out << received.id;
    for (std::string const& path : received.paths)
        *out << " " << path;
}

class MessageLog : public cloud::EventHandler {
public:
    void HandleEvent(cloud::Event const& event) override
    {
        if (!event.message.IsValid())
            return;
        Received received{event.message->id, {}};
        if (auto const* list = dynamic_cast<GearBox::SetNodeValueListMsg const*>(event.message.Get()))
            for (GearBox::TreeNodeValueContainer const& value : list->m_values)
                received.paths.push_back(value.m_keyPath);
        if (auto const* one = dynamic_cast<GearBox::SetNodeValueMsg const*>(event.message.Get()))
            received.paths.push_back(one->m_value.m_keyPath);
        qor::checked_lock hold(m_lock);
        m_received.push_back(std::move(received));
    }
    std::vector<Received> Take()
    {
        qor::checked_lock hold(m_lock);
        return std::exchange(m_received, {});
    }

private:
    qor::checked_mutex m_lock;
    std::vector<Received> m_received GUT_GUARDED_BY(m_lock);
};

// A test LAN of two nodes: this one, whose model's store is the process's,
// and a second that makes the media servers' objects and hears what this
// node writes into them.
class ServerLan {
public:
    ServerLan()
        : m_here(m_lan.Add(cloudtest::Node(1, 0x01), GearBox::CloudIndex)),
          m_there(m_lan.Add(cloudtest::Node(2, 0x02), GearBox::CloudIndex))
    {
        m_lan.Set(100000);
        m_lan.tcpDelivery = true;
        m_here.cloud.Finalize();
        m_there.cloud.Finalize();
        Start(*GearBox::Cloud(), m_here);
        Start(m_there.cloud, m_there);
        m_lan.JoinAll();
        GearBox::Fixture::Initialize(false);
        for (int id : {256, 257, 258})
            m_there.cloud.BindEvent(id, m_heard);
    }
    ~ServerLan()
    {
        m_there.cloud.UnbindEvent(m_heard);
        GearBox::Fixture::Uninitialize();
        GearBox::Cloud()->Finalize();
    }

    // A media server's linked object made on the second node with these
    // product leaves; this node's replica.
    GearBox::Fixture& AddServer(std::vector<std::pair<char const*, char const*>> const& product)
    {
        auto* made = new GearBox::Fixture(&m_there.cloud, GearBox::Fixture::CloudGroupId);
        for (auto const& [path, value] : product)
            made->GetRootNode()->SetValue(qor::cstring(path), qor::cstring(value), true);
        cloud::HObject<GearBox::Fixture> const pushed(m_there.cloud.Push(made, cloud::Cloud::DirectMode));
        Run();
        m_servers.emplace_back(GearBox::Cloud()->Object(pushed->guid));
        // Ends the test or the run: nothing after can go on without it.
        if (!m_servers.back().IsValid())
            throw std::runtime_error("the server's object did not reach this node");
        m_heard.Take();
        return *m_servers.back();
    }

    // Delivers what is under way, both ways.
    void Run()
    {
        for (int step = 0; step < 10; ++step) {
            m_lan.Advance(10);
            m_lan.Deliver();
            GearBox::Cloud()->Process();
            m_there.cloud.Process();
            m_lan.Deliver();
        }
    }
    // What the second node heard since last asked.
    std::vector<Received> Heard()
    {
        Run();
        return m_heard.Take();
    }
    // The nodes keep no record of the datagrams they send, which only tests
    // read: a long run would hold every one.
    void RecordNothing()
    {
        m_here.record = false;
        m_there.record = false;
    }
    // TCP messages reach the second node at the next Run, as over a wire,
    // not inside the call that sends them.
    void TcpOnRun() { m_lan.tcpOnDeliver = true; }
    // The second node's copy of the object.
    GearBox::Fixture* There(cloud::Guid const& guid)
    {
        return dynamic_cast<GearBox::Fixture*>(m_there.cloud.Object(guid).Get());
    }

private:
    static void Start(cloud::Cloud& store, cloudtest::FakeNode& node)
    {
        store.Initialize(node, GearBox::CloudIndex, GearBox::ObjectFactoryBindings(), GearBox::MessageFactoryBindings(),
                         cloud::Cloud::NoThreadStyle, cloudtest::NodeTypes);
        node.Attach(store.MessageType(), store.Packets());
        store.Sync(true);
        store.Go();
    }

    cloudtest::FakeLan m_lan;
    cloudtest::FakeNode& m_here;
    cloudtest::FakeNode& m_there;
    MessageLog m_heard;
    std::vector<cloud::HObject<GearBox::Fixture>> m_servers;
};

// A show fixture and where it is patched.
struct ShowFixture {
    unsigned int id;
    unsigned int type;
    std::vector<Lumadex::PatchRecord*> records;
    bool attic = false;
};

inline Lumadex::PatchRecord* Citp(unsigned int ip, unsigned short port, char const* uuid = "")
{
    auto* record = new Lumadex::CitpRecord;
    record->m_address.ipAddress.ip = ip;
    record->m_address.portNum = port;
    record->m_uuid = uuid;
    return record;
}

inline Lumadex::PatchRecord* Http(unsigned int ip, unsigned short port)
{
    auto* record = new Lumadex::KestrineRecord;
    record->address.ipAddress.ip = ip;
    record->address.portNum = port;
    return record;
}

inline Lumadex::PatchRecord* Dmx(unsigned int box)
{
    return new Lumadex::DMXRecord(box, 0, 0);
}

// A show type: its manufacturer's number in the list "A", "Tal Vane" (1),
// "Green Hippo" (2).
struct ShowType {
    unsigned int id;
    unsigned short manufacturer;
    wchar_t const* name;
};
constexpr unsigned short TalVane = 1, GreenHippo = 2;

// A show of those types and fixtures, current while it lives, with a DMX
// map of one universe of each listed output box and this node's logical
// node id.
class InserterShow {
public:
    InserterShow(std::vector<ShowType> const& types, std::vector<ShowFixture> const& fixtures,
                 std::vector<std::pair<unsigned int, std::vector<unsigned int>>> const& universes = {},
                 unsigned int myNode = 0)
    {
        auto* info = new Lumadex::ManufacturerInfo;
        for (wchar_t const* name : {L"A", L"Tal Vane", L"Green Hippo"})
            info->manufacturers.push_back(name);
        m_show.Store(Library::ArrayId, Library::ManufacturersId, info);
        for (ShowType const& made : types) {
            auto* type = new Lumadex::Type;
            type->manuUid = made.manufacturer;
            type->prodUid = static_cast<unsigned short>(made.id * 10);
            type->configUid = static_cast<unsigned char>(made.id);
            type->revisionUid = static_cast<unsigned char>(made.id + 1);
            type->name = made.name;
            m_show.Store(Lumadex::Type::ArrayId, made.id, type);
        }
        for (ShowFixture const& made : fixtures) {
            auto* fixture = new Lumadex::Fixture(made.type, Lumadex::UserNum(made.id, 0));
            for (Lumadex::PatchRecord* record : made.records)
                fixture->patchRecords.push_back(record);
            if (made.attic)
                fixture->Attic();
            m_show.Store(Lumadex::Fixture::ArrayId, made.id, fixture);
        }
        auto* map = new Lumadex::DmxMap;
        for (auto const& [box, patched] : universes) {
            auto* universe = new Lumadex::DmxMapUniverse(box, 0);
            unsigned int start = 1;
            for (unsigned int fixture : patched) {
                universe->fixtures.push_back(
                    new Lumadex::DmxMapFixture(fixture, start, 10, Lumadex::DmxPatchPointId::Fixture));
                start += 10;
            }
            map->universes.push_back(universe);
        }
        m_show.Store(0, 0, map);
        m_show.Open();
        Lumadex::Type::parray = m_show.Array(Lumadex::Type::ArrayId);
        Lumadex::Fixture::parray = m_show.Array(Lumadex::Fixture::ArrayId);
        if (qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray())
            nodes->SetMyNodeId(myNode);
    }
    ~InserterShow()
    {
        Lumadex::Type::parray = Comm::ArrayRef();
        Lumadex::Fixture::parray = Comm::ArrayRef();
    }

private:
    testsupport::CurrentShow m_show{{0, Lumadex::Type::ArrayId, Lumadex::Fixture::ArrayId, Library::ArrayId},
                                    {Lumadex::LogicalNodeArray::GetSchema()}};
};

} // namespace linkingtest
