#pragma once

#include "gearbox/linking/tests/InserterShow.h"
#include "gearbox/model/citp_fixture.h"
#include "gearbox/model/kestrine_fixture.h"
#include "gearbox/protocol/protocol_manager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace managertest {

using linkingtest::Received;

constexpr std::int32_t One = 256, List = 257, Removal = 258;

// The text of a DMX-processor node's guid, as a node's manager stores it.
inline std::string NodeName(unsigned int index)
{
    Gut::DeviceId device;
    device[5] = static_cast<std::uint8_t>(index);
    return std::string(Gut::Guid(20, index, device).GetTextName(true));
}

// A CITP server's entity as the adapter makes it when the server comes up.
inline GearBox::FixtureEntity CitpServer(char const* address, char const* name = "Srv")
{
    GearBox::FixtureEntity entity;
    entity.SetName(name);
    entity.SetType("MediaServer");
    entity.SetState("Running");
    entity.SetTcpIpAddress(address);
    entity.SetAutoPatchInfo("{ }");
    entity.SetProtocol(GearBox::FixtureEntity::Citp);
    entity.SetProtocolMajorVersion(1);
    entity.SetProtocolMinorVersion(2);
    return entity;
}

inline GearBox::FixtureEntity HttpServer(char const* key)
{
    GearBox::FixtureEntity entity;
    entity.SetName("Kestrine");
    entity.SetType("Kestrine");
    entity.SetState("Running");
    entity.SetTcpIpAddress(key);
    entity.SetAutoPatchInfo("{ }");
    entity.SetProtocol(GearBox::FixtureEntity::Kestrine);
    return entity;
}

// The manager on this node of a test LAN of two, the second hearing what
// it writes; the model's plain, CITP and HTTP groups joined here.
class ManagerLan : public ::testing::Test, protected linkingtest::ServerLan {
protected:
    ManagerLan()
    {
        GearBox::CitpFixture::Initialize();
        GearBox::KestrineFixture::Initialize();
    }
    ~ManagerLan() override
    {
        GearBox::CitpFixture::Uninitialize();
        GearBox::KestrineFixture::Uninitialize();
    }

    static cloud::HObject<GearBox::Fixture> Object(cloud::Guid const& id)
    {
        return cloud::HObject<GearBox::Fixture>(GearBox::Cloud()->Object(id));
    }
    // The value at the path of the object's tree here; none without a node.
    static std::optional<std::string> Value(cloud::Guid const& id, std::string const& path)
    {
        cloud::HObject<GearBox::Fixture> const object = Object(id);
        if (!object.IsValid())
            return std::nullopt;
        GearBox::TreeNode::Ptr const node = object->GetRootNode()->Find(qor::cstring(path));
        if (!node)
            return std::nullopt;
        return std::string(node->GetValueAsCString());
    }
    // The linked object a protocol object names.
    static cloud::Guid Linked(cloud::Guid const& server)
    {
        std::optional<std::string> const text = Value(server, "//Product/Fixture/Id");
        return text ? cloud::Guid(qor::cstring(*text)) : cloud::Guid();
    }
    static std::string Text(cloud::Guid const& id)
    {
        qor::cstring text;
        text << id;
        return text;
    }
    // The messages heard since last asked, of one kind.
    std::vector<Received> HeardOf(std::int32_t kind)
    {
        std::vector<Received> of;
        for (Received const& received : Heard())
            if (received.id == kind)
                of.push_back(received);
        return of;
    }

    GearBox::ProtocolManager manager;
};

} // namespace managertest
