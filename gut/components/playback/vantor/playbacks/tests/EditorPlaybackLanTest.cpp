// An editor playback's play messages as they leave the console, in the
// network namespace of the test's console: its looks and its release go
// reliably over TCP to an engine that announced itself from an address of
// its own, and its go by multicast to the play group.

#include "playback/vantor/playbacks/pb_editor_playback.h"

#include "testsupport/lan/FakePeer.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/lumadex/FakeTriggerServices.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/playback/control/PlayMessageBytes.h"
#include "testsupport/system/RawTcpPeer.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {
namespace editor_lan_test {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t SessionPort = testsupport::ConsoleCloud::CloudPort;
constexpr std::uint16_t EngineTcpPort = 6697;
constexpr Net::HostIp PlayGroup = ZubNet::Framework::MulticastBase(SessionPort) + PlayMessage::GroupOffset;
constexpr Net::HostIp EngineIp = 0x7F000003;
// An engine's node type, which takes both looks and reliable play messages.
constexpr unsigned int EngineType = 19;

class EditorPlaybackLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        ASSERT_TRUE(m_host.Start());
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            if (create.descriptor.type == Lumadex::PlayBackType_Editor)
                return new pb::CEditorPlayback(create);
            return nullptr;
        };
        // The messages leave as they do in a program.
        pb::CPlayback::SetPlayMessageTx(nullptr);
        m_listening.emplace(8, Net::Address(EngineIp, Net::HostPort(EngineTcpPort)));
        Gut::Guid const engine(EngineType, 1,
                               Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 19, 1, 1}));
        m_engine.emplace(engine, EngineIp, SessionPort, EngineTcpPort);
        ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), *m_engine));
        m_services.logicalNode = 3;
    }

    // The next message the engine takes: on the connection the console
    // keeps open to it, or on a new one.
    std::unique_ptr<PlayMessage> Accepted()
    {
        for (Net::Socket& connection : m_connections)
            if (std::optional<Bytes> const frame = testsupport::RawTcpPeer::ReadFrame(connection, 300))
                return testsupport::DecodePlayMessage(*frame);
        Net::Socket connection = m_listening->Accept(2000);
        if (!connection.IsValid())
            return nullptr;
        std::optional<Bytes> const frame = testsupport::RawTcpPeer::ReadFrame(connection);
        m_connections.push_back(std::move(connection));
        return frame ? testsupport::DecodePlayMessage(*frame) : nullptr;
    }

    testsupport::FakeTriggerServices m_services;
    testsupport::ControlPlaybackHost m_host;
    std::optional<testsupport::RawTcpPeer> m_listening;
    std::optional<testsupport::FakePeer> m_engine;
    std::vector<Net::Socket> m_connections;
};

// A whole look (13, cue -1) and an update (18, its cue) over TCP, unstamped;
// a go with flags 3 by multicast, stamped 100; the release of protocol 0
// with flags 3, sent as timed flags 4 and stamped 200, over TCP and never
// by multicast.
TEST_F(EditorPlaybackLanTest, LooksAndTheReleaseGoByTcpTheGoByMulticast)
{
    testsupport::GroupSocket group(PlayGroup, SessionPort);
    cloud::HObject<pb::CEditorPlayback> const editor = pb::CPlayback::CreateEditor(7, 1);
    ASSERT_TRUE(editor.IsValid());
    pb::CEditorPlayback::LkelPack pack;

    ASSERT_TRUE(editor->AddLook(pack));
    std::unique_ptr<PlayMessage> const added = Accepted();
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(editor->UpdateLook(pack, 12));
    std::unique_ptr<PlayMessage> const updated = Accepted();
    ASSERT_NE(updated, nullptr);
    struct Look {
        PlayMessage const* message;
        std::uint32_t command;
        std::uint32_t cue;
    };
    for (Look const& look : {Look{added.get(), 13, 0xFFFFFFFF}, Look{updated.get(), 18, 12}}) {
        SCOPED_TRACE(look.command);
        auto const* const got = dynamic_cast<AddLook_PlayMessage const*>(look.message);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->playsetId, editor->guid);
        EXPECT_EQ(got->command, look.command);
        EXPECT_EQ(got->cueId, look.cue);
        EXPECT_EQ(static_cast<std::uint32_t>(got->sequence_number), 0u);
    }

    editor->Go(0, true);
    std::vector<Bytes> const gos = group.Take(PlayMessage::MessageType, 1, 2000);
    ASSERT_EQ(gos.size(), 1u);
    std::unique_ptr<PlayMessage> const go = testsupport::DecodePlayMessage(gos[0]);
    auto const* const timedGo = dynamic_cast<Timed_PlayMessage const*>(go.get());
    ASSERT_NE(timedGo, nullptr);
    EXPECT_EQ(timedGo->command, 4u);
    EXPECT_EQ(timedGo->flags, 3u);
    EXPECT_EQ(static_cast<std::uint32_t>(timedGo->sequence_number), 100u);

    editor->Release(300, false, 3);
    std::unique_ptr<PlayMessage> const release = Accepted();
    auto const* const timedRelease = dynamic_cast<Timed_PlayMessage const*>(release.get());
    ASSERT_NE(timedRelease, nullptr);
    EXPECT_EQ(timedRelease->playsetId, editor->guid);
    EXPECT_EQ(timedRelease->command, 7u);
    EXPECT_EQ(timedRelease->fade, 300u);
    EXPECT_EQ(timedRelease->flags, 4u);
    EXPECT_EQ(static_cast<std::uint32_t>(timedRelease->sequence_number), 200u);
    EXPECT_TRUE(group.Take(PlayMessage::MessageType, 1, 200).empty());
    EXPECT_EQ(static_cast<std::uint32_t>(editor->EditorSequence()), 200u);
}

} // namespace editor_lan_test
} // namespace
