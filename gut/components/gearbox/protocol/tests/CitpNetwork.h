#pragma once

// The CITP adapter's rig: the process's CITP stack on the fixture network
// with the fake media server in the peer namespace and the thumbnail
// service, and the model's store there.

#include "gearbox/model/citp_fixture.h"
#include "gearbox/model/fixture.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/protocol/citp_protocol.h"
#include "gearbox/thumbnail/tests/ThumbnailRig.h"
#include "parlo/stack/citp_stack_log.h"
#include "testsupport/parlo/CitpStackRig.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <chrono>
#include <string>
#include <vector>

namespace citptest {

using namespace std::chrono_literals;
using testsupport::citp::FakeMediaServer;
using testsupport::citp::MessageBuilder;

// The process's CITP stack on the fixture network with the fake media
// server in the peer namespace, the thumbnail service, and the adapter.
template <class Manager>
class CitpNetwork {
public:
    CitpNetwork(testsupport::PeerNamespace& peer, Manager& manager)
        : m_mask(testsupport::citp::StackContext(), Os::Log::All), fake(peer), m_manager(manager)
    {
        CitpLogContext();
        if (!fake.Error().empty() || !thumbnailtest::StartService())
            return;
        stack().setEnabled(true);
        m_ready = testsupport::Eventually([&] { return log->Count(Os::Log::Information, "UDP socket started ") > 0; },
                                          10000, 10);
    }
    ~CitpNetwork()
    {
        if (adapter)
            emit adapter->finished();
        stack().setEnabled(false);
    }

    bool Ready() const { return m_ready; }
    static CITP::citp_stack& stack() { return CITP::citp_stack::Get(); }
    // An adapter of the rig's own (the manager's Start makes its own).
    void Start()
    {
        adapter = new GearBox::CitpProtocol(m_manager);
        Drain();
    }
    void Drain()
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(
            adapter, [] {}, Qt::BlockingQueuedConnection));
    }

    // A server at a new port of the fake, its greeting read: the connection.
    int Connect(unsigned short& port, QString const& name = QStringLiteral("Fake"))
    {
        port = fake.Listen();
        std::size_t const from = fake.Lines();
        if (port == 0 || !fake.Ploc(port, {{"name", name}}))
            return 0;
        auto const accepted = fake.Await(
            from, [&](QVariantMap const& e) { return e["event"] == "accepted" && e["port"].toUInt() == port; }, 10s);
        if (!accepted)
            return 0;
        int const connection = accepted->value("conn").toInt();
        bool const greeted = testsupport::Eventually([&] { return fake.Messages(connection).size() >= 3; }, 10000, 10);
        return greeted ? connection : 0;
    }
    bool Announce(int connection, QVariantMap sinf)
    {
        sinf["op"] = "sinf";
        sinf["conn"] = connection;
        return fake.Do(sinf);
    }
    // Returns once the stack has read what the connection sent before and
    // the adapter has handled what the stack told it.
    bool Sync(int connection)
    {
        static int round = 0;
        std::string const cookie = "S" + std::to_string(100 + (++round % 900));
        std::string const line = "unhandled MSEX " + cookie;
        bool const read = fake.Send(connection, MessageBuilder::Msex(2, cookie).Bytes()) &&
                          testsupport::Eventually([&] { return log->Count(Os::Log::Debug, line) > 0; }, 10000, 10);
        if (read && adapter)
            Drain();
        return read;
    }
    // The GELI and GEIn bodies the server received, in hexadecimal.
    std::vector<std::string> Requests(int connection) const
    {
        std::vector<std::string> requests;
        for (QVariantMap const& message : fake.Messages(connection)) {
            QString const cookie = message["cookie"].toString();
            if (cookie == QLatin1String("GELI") || cookie == QLatin1String("GEIn"))
                requests.push_back(cookie.toStdString() + " " + message["hex"].toString().mid(2 * 26).toStdString());
        }
        return requests;
    }
    // The requests may still be on their way when the manager's calls are in.
    bool AwaitRequests(int connection, std::size_t count) const
    {
        return testsupport::Eventually([&] { return Requests(connection).size() >= count; }, 10000, 10);
    }
    bool AwaitCalls(std::size_t count) const
    {
        return testsupport::Eventually([&] { return m_manager.Calls().size() >= count; }, 20000, 10);
    }
    static qor::cstring CitpLogContext()
    {
        GearBox::CitpProtocolLogContext();
        return "GearBox.Protocol";
    }

    testsupport::ScopedNoFloodControl noFlood;
    testsupport::ScopedLogRecorder log;

private:
    testsupport::ScopedLogMask m_mask;
    testsupport::ScopedLogMask m_adapterMask{CitpLogContext(), Os::Log::All};

public:
    FakeMediaServer fake;
    QPointer<GearBox::CitpProtocol> adapter;

private:
    Manager& m_manager;
    bool m_ready = false;
};

// The model's store on the fixture network's namespace, this process node 1
// of its application; taken down again at the end.
class ModelStore {
public:
    explicit ModelStore(unsigned short port)
    {
        m_application.SetNodeIndex(1);
        m_ready = ZubNet::Get()->Initialize(port);
        if (!m_ready)
            return;
        GearBox::Initialize();
        GearBox::Fixture::Initialize(false);
        GearBox::CitpFixture::Initialize();
    }
    ~ModelStore()
    {
        if (m_ready) {
            GearBox::Fixture::Uninitialize();
            GearBox::CitpFixture::Uninitialize();
            GearBox::Finalize();
        }
        ZubNet::Get()->Shutdown();
    }
    bool Ready() const { return m_ready; }

private:
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"gearbox"};
    bool m_ready = false;
};

} // namespace citptest
