#pragma once

// The current show of a test: two DMX processors and a console among its
// logical nodes; and the plain objects of three CITP media servers and an
// HTTP media server, with a CITP server's protocol object, as the adapters
// and the linking write them.

#include "gearbox/view/tests/ViewRig.h"

#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/messaging/message_types.h"
#include "testsupport/lumadex/CurrentShow.h"

namespace gearboxviewtest {

// The program of DMX processor n as the node program names itself.
inline qor::cstring ProcessorNode(unsigned int number)
{
    Gut::Guid const guid(
        ::OB, number,
        Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 7, static_cast<std::uint8_t>(number)}));
    return guid.GetTextName(true);
}

class TestShow {
public:
    TestShow()
    {
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, 1,
                     new Lumadex::OutputBox(Lumadex::UserIdentifier(1, L"Stage left")));
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, 2,
                     new Lumadex::OutputBox(Lumadex::UserIdentifier(2, L"Stage right")));
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, 3, new Lumadex::ConsoleClient(5));
        m_show.Open();
    }

private:
    testsupport::CurrentShow m_show{{},
                                    {Lumadex::LogicalNodeArray::GetSchema(), Lumadex::PhysicalNodeArray::GetSchema()}};
};

// The servers' objects in this node's store.
struct TestServers {
    explicit TestServers(ViewStore& store)
        : alpha(store.Push(new GearBox::Fixture(L"Alpha"))), beta(store.Push(new GearBox::Fixture(L"Beta"))),
          gamma(store.Push(new GearBox::Fixture(L"Gamma"))), http(store.Push(new GearBox::Fixture(L"Http"))),
          protocol(store.Push(new GearBox::CitpFixture(L"Alpha")))
    {
        using Product = Schema::Product;
        Write(alpha, {{Product::Protocol(), "CITP"},
                      {Product::Name(), "Alpha"},
                      {Product::ProductName(), "Mbox"},
                      {Product::UUID(), "uuid-a"},
                      {Product::TcpIpAddress(), "10.0.0.7"},
                      {Product::AutoPatchInfo(), "{ }"},
                      {Product::MajorVersion(), "3"},
                      {Product::MinorVersion(), "9"},
                      {Product::RX5KId(), ProcessorNode(1)},
                      {Product::TypeId(12).GetTypeId(), "12"},
                      {Product::TypeId(12).ManufacturerId(), "77"},
                      {Product::TypeId(12).FixtureId(101), "101"},
                      {Product::TypeId(12).FixtureId(102), "102"},
                      {Product::TypeId(12).FixtureId(300), "300"},
                      {Product::TypeId(12).Path() + "/104/Other", "104"},
                      {Product::TypeId(13).FixtureId(105), "abc"}});
        // A node the show does not know.
        Write(beta, {{Product::Protocol(), "CITP"},
                     {Product::Name(), "Beta"},
                     {Product::UUID(), ""},
                     {Product::TcpIpAddress(), "10.0.0.8"},
                     {Product::RX5KId(), ProcessorNode(9)},
                     {Product::TypeId(20).FixtureId(300), "300"}});
        Write(gamma,
              {{Product::Protocol(), "CITP"}, {Product::Name(), "Gamma"}, {Product::TcpIpAddress(), "10.0.0.9"}});
        Write(http, {{Product::Protocol(), "Kestrine"}, {Product::Name(), "Http"}});
        Write(protocol, {{Product::Protocol(), "CITP"}, {Product::Name(), "Alpha"}});
        store.Run();
    }

    cloud::HObject<GearBox::Fixture> alpha;
    cloud::HObject<GearBox::Fixture> beta;
    cloud::HObject<GearBox::Fixture> gamma;
    cloud::HObject<GearBox::Fixture> http;
    cloud::HObject<GearBox::Fixture> protocol;
};

} // namespace gearboxviewtest
