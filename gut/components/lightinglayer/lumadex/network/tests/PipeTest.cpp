// A pipe on the LAN framework of a network namespace of the test's own, whose
// loopback carries the multicast groups.

#include "lightinglayer/lumadex/network/lumadex_pipe.h"

#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

constexpr std::uint16_t PipePort = 6791;
// 31377 in decimal, as it appears in the log message checked in the last test.
constexpr unsigned short Type = 0x7A91;
constexpr Net::HostIp Group = 0xEFFF5B01; // 239.255.91.1
constexpr Net::HostIp OtherGroup = 0xEFFF5B02;

// A pipe whose own Register() notes whether its group was joined by then.
class GroupPipe : public Lumadex::Pipe {
public:
    GroupPipe() : Lumadex::Pipe(Type) {}
    ~GroupPipe() override = default;

    using Lumadex::Pipe::Register;
    // The Register that takes an address ends in this virtual call, which is why the flag can be
    // noted here. The using declaration above is needed because this override would otherwise hide
    // that overload.
    bool Register() override
    {
        joinedAtRegister.push_back(testsupport::HasJoinedGroup("lo", GetAddress().GetHostIp()));
        // The base call is what binds the type, so without it the pipe would not be registered.
        return Lumadex::Pipe::Register();
    }
    bool HandleMessage(Net::Stream&, Gut::Guid const&) override { return true; }

    std::vector<bool> joinedAtRegister;
};

// Another handler of the pipe's type.
class Squatter : public ZubNet::Server::MessageHandler {
public:
    bool IsAuthNeeded() const override { return false; }
    bool IsAuthProvider() const override { return false; }
    bool HandleMessage(Net::Stream&, Gut::Guid const&) override { return true; }
};

class PipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp leaves out the test body, but TearDown still runs.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        testsupport::EnsureQtCore();
        // Comes after entering the namespace, because a socket belongs to the network namespace it
        // was created in.
        ASSERT_TRUE(ZubNet::Get()->Initialize(PipePort));
    }
    void TearDown() override { ZubNet::Get()->Shutdown(); }

    static ZubNet::Server& Server() { return ZubNet::Get()->GetServer(); }
    // Whether the type is free: a handler of the test's takes it and lets go.
    static bool TypeIsFree()
    {
        static Squatter probe;
        // A refusal means that another handler has the type. It must return here, as Unregister
        // goes by type alone and would unbind that handler.
        if (!Server().Register(Type, probe))
            return false;
        Server().Unregister(Type);
        return true;
    }

    // Declared before m_application, so it is in place when the application is constructed and
    // goes after it.
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"pipe"};
};

TEST_F(PipeTest, AMulticastRegisterJoinsTheGroupBeforeTheOverrideRunsAndUnregisterLeavesIt)
{
    GroupPipe pipe;
    ASSERT_TRUE(pipe.Register(Net::Address(Group, PipePort)));
    // One entry, and it is true: the override ran once, and the group had been joined by then.
    EXPECT_EQ(pipe.joinedAtRegister, std::vector<bool>{true});
    EXPECT_TRUE(pipe.IsRegistered());
    EXPECT_FALSE(TypeIsFree());
    EXPECT_EQ(pipe.GetAddress().GetHostIp(), Group);

    // Moving to another group leaves the first.
    ASSERT_TRUE(pipe.Register(Net::Address(OtherGroup, PipePort)));
    EXPECT_FALSE(testsupport::HasJoinedGroup("lo", Group));
    EXPECT_TRUE(testsupport::HasJoinedGroup("lo", OtherGroup));

    pipe.Unregister();
    EXPECT_FALSE(testsupport::HasJoinedGroup("lo", OtherGroup));
    EXPECT_FALSE(pipe.GetAddress().IsValid());
    EXPECT_FALSE(pipe.IsRegistered());
    EXPECT_TRUE(TypeIsFree());
}

TEST_F(PipeTest, AGroupSharedWithAnotherMemberStaysJoinedForIt)
{
    // The test joins on its own behalf first, so the group has two members once the pipe
    // registers. Each Unregister of the pipe may give up the pipe's share and no more.
    ASSERT_TRUE(ZubNet::Get()->GetUdpListener().JoinGroup(Group));
    {
        GroupPipe pipe;
        ASSERT_TRUE(pipe.Register(Net::Address(Group, PipePort)));
        pipe.Unregister();
        // An Unregister twice leaves nothing more.
        pipe.Unregister();
    }
    EXPECT_TRUE(testsupport::HasJoinedGroup("lo", Group));
    // The last member leaves, and with it the interface drops the group.
    ZubNet::Get()->GetUdpListener().LeaveGroup(Group);
    EXPECT_FALSE(testsupport::HasJoinedGroup("lo", Group));
}

TEST_F(PipeTest, AUnicastRegisterJoinsNoGroupAndUnregisterStillInvalidatesTheAddress)
{
    // Compared as a whole before and after, since the listener may hold groups of its own that
    // have nothing to do with the pipe.
    ZubNet::UdpListener::Groups const before = ZubNet::Get()->GetUdpListener().GetGroups();
    GroupPipe pipe;
    ASSERT_TRUE(pipe.Register(Net::Address(0x7F000001u, PipePort)));
    EXPECT_EQ(ZubNet::Get()->GetUdpListener().GetGroups(), before);
    EXPECT_TRUE(pipe.GetAddress().IsValid());
    pipe.Unregister();
    // The address is reset even though there was no group to leave, so its validity does not
    // depend on multicast.
    EXPECT_FALSE(pipe.GetAddress().IsValid());
    EXPECT_EQ(ZubNet::Get()->GetUdpListener().GetGroups(), before);
    EXPECT_TRUE(TypeIsFree());
}

TEST_F(PipeTest, APipeRefusedItsTypeNeverUnbindsTheHandlerThatHasIt)
{
    Squatter squatter;
    ASSERT_TRUE(Server().Register(Type, squatter));
    {
        GroupPipe pipe;
        EXPECT_FALSE(pipe.Register());
        EXPECT_FALSE(pipe.IsRegistered());
        // The pipe does not hold the type, so this must do nothing. Unbinding by type regardless
        // would throw out the squatter.
        pipe.Unregister();
    }
    EXPECT_FALSE(TypeIsFree());
    // The squatter is a local, so the server must let go of it before the test returns.
    Server().Unregister(Type);
}

TEST_F(PipeTest, APipeDestroyedWhileRegisteredLetsGoOfItsTypeAndGroupWithAnError)
{
    testsupport::ScopedLogRecorder log{"PipeTest"};
    // The optional lets the test destroy the pipe at a chosen point, with the recorder and the
    // server still there to be checked. Building it in place avoids the need for a move.
    std::optional<GroupPipe> pipe(std::in_place);
    ASSERT_TRUE(pipe->Register(Net::Address(Group, PipePort)));
    // GroupPipe's destructor does nothing of its own, so the error and the release come from the
    // base class.
    pipe.reset();
    EXPECT_EQ(log->Count(Os::Log::Error, "Pipe of message type 31377 destroyed while registered"), 1u);
    EXPECT_TRUE(TypeIsFree());
    EXPECT_FALSE(testsupport::HasJoinedGroup("lo", Group));

    // One unregistered by its owner goes quietly.
    {
        GroupPipe quiet;
        ASSERT_TRUE(quiet.Register());
        quiet.Unregister();
    }
    // Still the one error from before, so the quiet pipe has added none.
    EXPECT_EQ(log->Count(Os::Log::Error, "Pipe of message type 31377 destroyed while registered"), 1u);
}

} // namespace
