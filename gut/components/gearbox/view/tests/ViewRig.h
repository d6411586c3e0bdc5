#pragma once

// The model's store of this process on a fake LAN of the test's own, with
// a second node beside it whose own store holds the same objects; and a
// recorder of what the model's publishers announce.

#include "gearbox/model/citp_fixture.h"
#include "gearbox/model/fixture.h"
#include "gearbox/model/fixture_publisher.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/kestrine_fixture.h"
#include "gearbox/model/schema.h"
#include "gearbox/model/tree_node_publisher.h"

#include "cloud/cloud.h"
#include "cloud/tests/FakeLan.h"
#include "cloud/tests/Replicas.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/QtCore.h"

#include <QObject>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

namespace gearboxviewtest {

namespace Schema = GearBox::Schema;

inline std::string Text(QString const& text)
{
    return text.toStdString();
}

inline std::string IdText(cloud::HObject<GearBox::Fixture> const& fixture)
{
    return fixture->IdText();
}

// Time stands still; each pass of Run delivers what was sent and runs both
// stores. The peer's messages of each id it binds are counted.
class ViewStore {
public:
    explicit ViewStore(bool monitor = false)
        : m_self(lan.Add(cloudtest::Node(1, 0x01), GearBox::CloudIndex)),
          m_peer(lan.Add(cloudtest::Node(2, 0x02), GearBox::CloudIndex))
    {
        testsupport::EnsureQtCore();
        lan.Set(100000);
        lan.tcpDelivery = true;
        // This node's store is the model's own.
        m_self.cloud.Finalize();
        GearBox::Cloud()->Initialize(m_self, GearBox::CloudIndex, GearBox::ObjectFactoryBindings(),
                                     GearBox::MessageFactoryBindings(), cloud::Cloud::NoThreadStyle,
                                     cloudtest::NodeTypes);
        GearBox::Cloud()->Sync(true);
        GearBox::Cloud()->Go();
        m_peer.cloud.Initialize(m_peer, GearBox::CloudIndex, GearBox::ObjectFactoryBindings(),
                                GearBox::MessageFactoryBindings(), cloud::Cloud::NoThreadStyle, cloudtest::NodeTypes);
        m_peer.cloud.Sync(true);
        m_peer.cloud.Go();
        lan.JoinAll();
        GearBox::Fixture::Initialize(monitor);
        GearBox::CitpFixture::Initialize();
        GearBox::KestrineFixture::Initialize();
        for (std::int32_t id : {GearBox::SetNodeValueMsg::Id, GearBox::SetNodeValueListMsg::Id,
                                GearBox::RemoveNodeMsg::Id, GearBox::RefreshNodeMsg::Id})
            m_peer.cloud.BindEvent(id, m_peerMessages);
    }
    ~ViewStore()
    {
        m_peer.cloud.UnbindEvent(m_peerMessages);
        GearBox::Fixture::Uninitialize();
        GearBox::CitpFixture::Uninitialize();
        GearBox::KestrineFixture::Uninitialize();
        GearBox::Cloud()->Finalize();
    }
    ViewStore(ViewStore const&) = delete;
    ViewStore& operator=(ViewStore const&) = delete;

    void Run(std::uint32_t ms = 50)
    {
        for (std::uint32_t at = 0; at < ms; at += 10) {
            lan.Advance(10);
            lan.Deliver();
            GearBox::Cloud()->Process();
            m_peer.cloud.Process();
            lan.Deliver();
        }
    }

    // Pushed into this node's store and linked on both.
    template <class T>
    cloud::HObject<T> Push(T* object)
    {
        cloud::HObject<T> held(GearBox::Cloud()->Push(object, cloud::Cloud::DirectMode));
        Run();
        return held;
    }
    // The peer's copy of an object.
    GearBox::HFixture OnPeer(cloud::Guid const& id) { return GearBox::HFixture(m_peer.cloud.Object(id)); }
    cloud::Cloud& PeerStore() { return m_peer.cloud; }

    // The model's messages of the id that the peer's store dispatched.
    std::size_t PeerMessages(std::int32_t id) const
    {
        return static_cast<std::size_t>(std::count(m_peerMessages.messages.begin(), m_peerMessages.messages.end(), id));
    }

    cloudtest::FakeLan lan;

private:
    cloudtest::FakeNode& m_self;
    cloudtest::FakeNode& m_peer;
    cloudtest::EventLog m_peerMessages;
};

// A media-server object built as the adapters write one: its values in one
// committed list.
inline void Write(cloud::HObject<GearBox::Fixture> const& fixture,
                  std::vector<std::pair<qor::cstring, qor::cstring>> const& values)
{
    for (auto const& [path, value] : values)
        fixture->AddNode(path, value);
    fixture->CommitNodes();
}

// A list of values from another node, as the store's processing applies it.
inline void Receive(cloud::HObject<GearBox::Fixture> const& fixture,
                    std::vector<std::pair<qor::cstring, qor::cstring>> const& values)
{
    std::vector<GearBox::TreeNodeValueContainer> entries;
    for (auto const& [path, value] : values)
        entries.push_back({path, GearBox::CString, value});
    fixture->HandleMessage(cloud::HMessage<cloud::Message>(
        std::make_shared<GearBox::SetNodeValueListMsg>(GearBox::Cloud(), std::move(entries))));
}

// What the two publishers announce, a line each, in order, from any thread:
// the signal, the id text and the paths.
class Announcements : public QObject {
public:
    Announcements()
    {
        GearBox::TreeNodePublisher* const nodes = GearBox::TreeNodePublisher::GetInstance();
        GearBox::FixturePublisher* const fixtures = GearBox::FixturePublisher::GetInstance();
        auto const list = [this](char const* what) {
            return [this, what](QStringList const& paths, QString const& id) {
                Note(what + (" " + Text(id)) + (paths.isEmpty() ? "" : " " + Text(paths.join(' '))));
            };
        };
        auto const one = [this](char const* what) {
            return [this, what](QString const& id) { Note(std::string(what) + " " + Text(id)); };
        };
        using Nodes = GearBox::TreeNodePublisher;
        using Fixtures = GearBox::FixturePublisher;
        connect(nodes, qOverload<QStringList, QString>(&Nodes::nodeCreated), this, list("nodeCreated"),
                Qt::DirectConnection);
        connect(nodes, qOverload<QStringList, QString>(&Nodes::nodeUpdated), this, list("nodeUpdated"),
                Qt::DirectConnection);
        connect(nodes, qOverload<QStringList, QString>(&Nodes::nodeRemoved), this, list("nodeRemoved"),
                Qt::DirectConnection);
        connect(nodes, &Nodes::metadataCompleted, this, one("metadataCompleted"), Qt::DirectConnection);
        connect(fixtures, &Fixtures::associatedToShowFixture, this, one("associatedToShowFixture"),
                Qt::DirectConnection);
        connect(fixtures, &Fixtures::fixtureOnline, this, one("fixtureOnline"), Qt::DirectConnection);
        connect(fixtures, &Fixtures::fixtureOffline, this, one("fixtureOffline"), Qt::DirectConnection);
    }

    std::vector<std::string> Lines() const
    {
        qor::checked_lock hold(m_lock);
        return m_lines;
    }
    // The lines that begin with the text.
    std::vector<std::string> Lines(std::string const& start) const
    {
        std::vector<std::string> found;
        for (std::string const& line : Lines())
            if (line.rfind(start, 0) == 0)
                found.push_back(line);
        return found;
    }
    void Clear()
    {
        qor::checked_lock hold(m_lock);
        m_lines.clear();
    }

private:
    void Note(std::string line)
    {
        qor::checked_lock hold(m_lock);
        m_lines.push_back(std::move(line));
    }

    mutable qor::checked_mutex m_lock;
    std::vector<std::string> m_lines GUT_GUARDED_BY(m_lock);
};

} // namespace gearboxviewtest
