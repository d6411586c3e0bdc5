#include "zublog/zublog.h"
#include "zublog/zublog_log.h"
#include "zublog/zublog_signal.h"
#include "zublog/zublog_writer.h"

#include "system/os/oslogmanager.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <vector>

namespace {

// Takes a type's registration to tell whether another handler holds it.
class Probe : public ZubNet::Server::MessageHandler {
public:
    bool IsAuthNeeded() const override { return false; }
    bool IsAuthProvider() const override { return false; }
    bool HandleMessage(Net::Stream&, Gut::Guid const&) override { return true; }
};

bool Taken(ZubNet::Framework& lan, std::uint16_t type)
{
    Probe probe;
    if (!lan.GetServer().Register(type, probe))
        return true;
    lan.GetServer().Unregister(type);
    return false;
}

class ZubLogFramework : public ::testing::Test {
protected:
    ZubNet::Framework lan;
    ZubLog::Framework service{lan};
};

// Lines are received while anything is connected to the signal, whoever goes
// first and however the connections end.
TEST_F(ZubLogFramework, ListensWhileAReceiverIsConnected)
{
    auto const listening = [&] { return Taken(lan, ZubLog::LogLineType); };
    EXPECT_FALSE(listening());

    // Other signals are no receivers of lines.
    QObject other;
    QObject::connect(&service, &QObject::destroyed, &other, [] {});
    EXPECT_FALSE(listening());
    EXPECT_EQ(service.GetReceiverCount(), 0);

    auto first = std::make_unique<QObject>();
    QObject second;
    QMetaObject::Connection const byFirst =
        QObject::connect(&service, &ZubLog::Framework::logReceived, first.get(), [](ZubLog::Signal const&) {});
    QObject::connect(&service, &ZubLog::Framework::logReceived, &second, [](ZubLog::Signal const&) {});
    EXPECT_TRUE(listening());
    EXPECT_EQ(service.GetReceiverCount(), 2);

    // One receiver goes with its object; the other keeps the listener on.
    first.reset();
    EXPECT_TRUE(listening());
    EXPECT_FALSE(QObject::disconnect(byFirst));

    QObject::disconnect(&service, &ZubLog::Framework::logReceived, &second, nullptr);
    EXPECT_EQ(service.GetReceiverCount(), 0);
    EXPECT_FALSE(listening());

    // The last receiver object goes; the next line stops the listener if
    // its going was not counted.
    auto last = std::make_unique<QObject>();
    QObject::connect(&service, &ZubLog::Framework::logReceived, last.get(), [](ZubLog::Signal const&) {});
    EXPECT_TRUE(listening());
    last.reset();
    service.emitLog(ZubLog::Signal());
    EXPECT_EQ(service.GetReceiverCount(), 0);
    EXPECT_FALSE(listening());

    // A disconnection of everything names no signal.
    QObject::connect(&service, &ZubLog::Framework::logReceived, &second, [](ZubLog::Signal const&) {});
    EXPECT_TRUE(listening());
    QObject::disconnect(&service, nullptr, nullptr, nullptr);
    EXPECT_EQ(service.GetReceiverCount(), 0);
    EXPECT_FALSE(listening());
}

TEST_F(ZubLogFramework, InitializeRegistersOneWriterAndTheConfigurationType)
{
    Os::Log::Manager& manager = *Os::Log::Manager::Get();
    ASSERT_TRUE(service.Initialize());
    qor::counted_ref<Os::Log::Writer> const writer = manager.GetWriter(ZubLog::Framework::WriterName);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(Taken(lan, ZubLog::ConfigManager::MessageType));

    ASSERT_TRUE(service.Initialize());
    EXPECT_EQ(manager.GetWriter(ZubLog::Framework::WriterName).get(), writer.get());

    service.Shutdown();
    EXPECT_FALSE(manager.GetWriter(ZubLog::Framework::WriterName));
    EXPECT_FALSE(Taken(lan, ZubLog::ConfigManager::MessageType));
    // Once more, after a shutdown.
    ASSERT_TRUE(service.Initialize());
    EXPECT_TRUE(manager.GetWriter(ZubLog::Framework::WriterName));
    service.Shutdown();
}

// A writer of the same name that is not the service's is neither replaced
// nor taken away; the next start tries again.
TEST_F(ZubLogFramework, ARefusedWriterIsTriedAgainAndOthersKept)
{
    Os::Log::Manager& manager = *Os::Log::Manager::Get();
    {
        testsupport::ScopedLogRecorder squatter(ZubLog::Framework::WriterName);
        ASSERT_TRUE(squatter.IsRegistered());
        EXPECT_TRUE(service.Initialize());
        EXPECT_EQ(manager.GetWriter(ZubLog::Framework::WriterName).get(), &*squatter);
        service.Shutdown();
        EXPECT_EQ(manager.GetWriter(ZubLog::Framework::WriterName).get(), &*squatter);
        EXPECT_TRUE(service.Initialize());
    }
    EXPECT_TRUE(service.Initialize());
    EXPECT_TRUE(manager.GetWriter(ZubLog::Framework::WriterName));
}

// Receiver objects destroyed while connected, enough of them that some share
// Qt's internal lock with the service: their going is counted without
// asking Qt, which holds that lock then.
TEST_F(ZubLogFramework, ReceiversDestroyedWhileConnectedAreCounted)
{
    std::vector<std::unique_ptr<QObject>> receivers;
    for (int i = 0; i < 1000; ++i) {
        receivers.push_back(std::make_unique<QObject>());
        QObject::connect(&service, &ZubLog::Framework::logReceived, receivers.back().get(),
                         [](ZubLog::Signal const&) {});
    }
    EXPECT_EQ(service.GetReceiverCount(), 1000);
    EXPECT_TRUE(Taken(lan, ZubLog::LogLineType));
    receivers.clear();
    EXPECT_EQ(service.GetReceiverCount(), 0);
    EXPECT_FALSE(Taken(lan, ZubLog::LogLineType));
}

// Shutdown stops listening but remembers the receivers, which hear the LAN
// again after the next start.
TEST_F(ZubLogFramework, ReceiversOutlastAShutdown)
{
    QObject receiver;
    QObject::connect(&service, &ZubLog::Framework::logReceived, &receiver, [](ZubLog::Signal const&) {});
    ASSERT_TRUE(service.Initialize());
    EXPECT_TRUE(Taken(lan, ZubLog::LogLineType));
    service.Shutdown();
    EXPECT_FALSE(Taken(lan, ZubLog::LogLineType));
    EXPECT_EQ(service.GetReceiverCount(), 1);
    ASSERT_TRUE(service.Initialize());
    EXPECT_TRUE(Taken(lan, ZubLog::LogLineType));
}

TEST_F(ZubLogFramework, TheServiceDetachesWhenDestroyed)
{
    Os::Log::Manager& manager = *Os::Log::Manager::Get();
    {
        ZubNet::Framework ownLan;
        {
            ZubLog::Framework own(ownLan);
            QObject receiver;
            QObject::connect(&own, &ZubLog::Framework::logReceived, &receiver, [](ZubLog::Signal const&) {});
            ASSERT_TRUE(own.Initialize());
        }
        EXPECT_FALSE(manager.GetWriter(ZubLog::Framework::WriterName));
        EXPECT_FALSE(Taken(ownLan, ZubLog::ConfigManager::MessageType));
        EXPECT_FALSE(Taken(ownLan, ZubLog::LogLineType));
    }
}

TEST(ZubLogWriter, SendsNothingWhileTheLanIsStopped)
{
    ZubNet::Framework lan;
    ZubLog::Writer writer("test", lan);
    Os::Log::Context const& context = ZubLog::ZubLogLogContext();
    EXPECT_FALSE(writer.WriteLog(1, context, Os::Log::Error, 1, "p", 1, "t", "f.cpp", "f()", 1, "text", 4));
}

} // namespace
