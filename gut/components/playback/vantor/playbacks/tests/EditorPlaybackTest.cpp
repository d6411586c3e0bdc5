// The editor playbacks in a running playback cloud of this machine's
// console: the creators by logical node and priority, the looks sent
// straight and unstamped, go and release stamped in the editor sequence,
// the sequence adopted from other consoles, the stream form and solo; and
// the looks, go and release as an engine and the play group take them.

#include "playback/vantor/playbacks/pb_editor_playback.h"

#include "playback/playback/pb_ids.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/lumadex/FakeTriggerServices.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/playback/control/PlayMessageBytes.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RawTcpPeer.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

// Named inside, since the unity build pools test files into one unit.
namespace {
namespace editor_test {

using testsupport::SentPlay;

// The looks as they would leave: the host's record has no cue or pack.
struct SentLook {
    std::uint32_t command = 0;
    std::uint32_t cue = 0;
    std::uint32_t sequence = 0;
    unsigned int protocol = 0;
    void const* pack = nullptr;
};

qor::checked_mutex s_looksLock;
std::vector<SentLook> s_looks GUT_GUARDED_BY(s_looksLock);
pb::CPlayback::PlayMessageTx s_hostTx = nullptr;

bool RecordLook(PlayMessage const& message)
{
    if (auto const* const look = dynamic_cast<AddLook_PlayMessage const*>(&message)) {
        qor::checked_lock hold(s_looksLock);
        s_looks.push_back(
            SentLook{look->command, look->cueId, look->sequence_number, look->ProtocolType(), look->outsidePack.get()});
        return true;
    }
    return s_hostTx(message);
}

class EditorPlaybackTest : public ::testing::Test {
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
        s_hostTx = pb::CPlayback::SetPlayMessageTx(&RecordLook);
        qor::checked_lock hold(s_looksLock);
        s_looks.clear();
    }
    void TearDown() override
    {
        if (s_hostTx)
            pb::CPlayback::SetPlayMessageTx(s_hostTx);
        s_hostTx = nullptr;
    }

    static std::size_t Playbacks()
    {
        return pb::Playback::parray.GetCloud()->ObjectsInGroup(pb::Playback::parray.Record(), nullptr, 0).size();
    }
    static std::vector<SentLook> Looks()
    {
        qor::checked_lock hold(s_looksLock);
        return s_looks;
    }
    cloud::HObject<pb::CEditorPlayback> Editor()
    {
        m_services.logicalNode = 3;
        cloud::HObject<pb::CEditorPlayback> editor = pb::CPlayback::CreateEditor(7, 1);
        m_host.ClearSent();
        return editor;
    }
    static Timed_PlayMessage Received(pb::CEditorPlayback const& editor, std::uint32_t command, std::uint32_t sequence)
    {
        Timed_PlayMessage message(editor.guid);
        message.command = command;
        message.sequence_number = sequence;
        return message;
    }

    testsupport::FakeTriggerServices m_services;
    testsupport::ControlPlaybackHost m_host;
};

// Without a logical node nothing is made; with one, the programmer's and
// the park's editors of an item are two playbacks by their priorities, of
// the editor flags and this node.
TEST_F(EditorPlaybackTest, CreatorsNeedALogicalNodeAndDifferByPriority)
{
    std::size_t const before = Playbacks();
    EXPECT_FALSE(pb::CPlayback::CreateEditor(7, 1).IsValid());
    EXPECT_FALSE(pb::CPlayback::CreateParkEditor(7, 1).IsValid());
    EXPECT_EQ(Playbacks(), before);

    m_services.logicalNode = 3;
    cloud::HObject<pb::CEditorPlayback> const editor = pb::CPlayback::CreateEditor(7, 1);
    cloud::HObject<pb::CEditorPlayback> const park = pb::CPlayback::CreateParkEditor(7, 1);
    cloud::HObject<pb::CEditorPlayback> const highlight = pb::CPlayback::CreateHighlight();
    ASSERT_TRUE(editor.IsValid());
    ASSERT_TRUE(park.IsValid());
    ASSERT_TRUE(highlight.IsValid());
    EXPECT_NE(editor->guid, park->guid);
    EXPECT_EQ(editor->type, pb::ObjCEditorPlayback);
    struct Case {
        char const* name;
        pb::CEditorPlayback const& playback;
        int priority;
        std::uint32_t item;
    };
    for (Case const& c : {Case{"editor", *editor, 200, Lumadex::ShowItemId(7, 1).Value()},
                          Case{"park", *park, 300, Lumadex::ShowItemId(7, 1).Value()},
                          Case{"highlight", *highlight, 250, Lumadex::ShowItemId().Value()}}) {
        SCOPED_TRACE(c.name);
        Lumadex::PlayBackDescriptor const& descriptor = c.playback.Descriptor();
        EXPECT_EQ(descriptor.type, Lumadex::PlayBackType_Editor);
        EXPECT_EQ(descriptor.priority.data, c.priority);
        EXPECT_EQ(descriptor.flags, 0x2005u);
        EXPECT_EQ(static_cast<unsigned int>(descriptor.logicalNodeId), 3u);
        EXPECT_EQ(descriptor.item.Value(), c.item);
    }
    // The same again finds the same playback; 0xFFFFFFFF narrows to 0xFFFF.
    EXPECT_EQ(pb::CPlayback::CreateEditor(7, 1)->guid, editor->guid);
    cloud::HObject<pb::CEditorPlayback> const none = pb::CPlayback::CreateEditor(0xFFFFFFFF, 0xFFFFFFFF);
    ASSERT_TRUE(none.IsValid());
    EXPECT_EQ(none->Descriptor().item.Value(), 0xFFFFFFFFu);
}

// Looks leave straight: reliable, unstamped, the caller's pack, cue -1 for
// a whole look and the cue for an update; the editor sequence stays.
TEST_F(EditorPlaybackTest, LooksGoReliablyAndUnstamped)
{
    cloud::HObject<pb::CEditorPlayback> const editor = Editor();
    ASSERT_TRUE(editor.IsValid());
    pb::CEditorPlayback::LkelPack pack;
    EXPECT_TRUE(editor->AddLook(pack));
    EXPECT_TRUE(editor->UpdateLook(pack, 12));
    std::vector<SentLook> const looks = Looks();
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_EQ(looks[0].command, 13u);
    EXPECT_EQ(looks[0].cue, 0xFFFFFFFFu);
    EXPECT_EQ(looks[1].command, 18u);
    EXPECT_EQ(looks[1].cue, 12u);
    for (SentLook const& look : looks) {
        EXPECT_EQ(look.sequence, 0u);
        EXPECT_EQ(look.protocol, 0u);
        EXPECT_EQ(look.pack, &pack);
    }
    EXPECT_EQ(static_cast<std::uint32_t>(editor->EditorSequence()), 0u);
    EXPECT_TRUE(m_host.Sent().empty());
}

// Go and release: command, fade, flags and protocol, each stamped 100 above
// the last.
TEST_F(EditorPlaybackTest, GoAndReleaseAreStampedInTheEditorSequence)
{
    cloud::HObject<pb::CEditorPlayback> const editor = Editor();
    ASSERT_TRUE(editor.IsValid());
    editor->Go(500, false);
    editor->Go(0, true);
    editor->Release(pb::CPlayback::TaskTime, false, 0);
    editor->Release(300, true, 1);
    editor->Release(300, false, 2);
    editor->Release(300, false, 3);
    struct Expected {
        std::uint32_t command;
        std::uint32_t fade;
        std::uint32_t flags;
        unsigned int protocol;
    };
    std::vector<Expected> const expected = {{4, 500, 2, 1}, {4, 0, 3, 1},   {7, 2000, 2, 0},
                                            {7, 300, 0, 0}, {7, 300, 6, 0}, {7, 300, 4, 0}};
    std::vector<SentPlay> const sent = m_host.Sent();
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].typeCode, Timed_PlayMessage::TypeCode);
        EXPECT_EQ(sent[i].playset, editor->guid);
        EXPECT_EQ(sent[i].command, expected[i].command);
        EXPECT_EQ(sent[i].fade, expected[i].fade);
        EXPECT_EQ(sent[i].flags, expected[i].flags);
        EXPECT_EQ(sent[i].protocol, expected[i].protocol);
        EXPECT_EQ(sent[i].sequence, 100u * (i + 1));
    }
    EXPECT_EQ(static_cast<std::uint32_t>(editor->EditorSequence()), 600u);
}

// Another console's go or release is adopted when newer; this console's
// own echo, or an older one, is not applied again. Other commands fall to
// the control playback.
TEST_F(EditorPlaybackTest, OnlyANewerGoOrReleaseIsAdopted)
{
    cloud::HObject<pb::CEditorPlayback> const editor = Editor();
    ASSERT_TRUE(editor.IsValid());
    editor->Release(100, false, 0);
    EXPECT_FALSE(editor->ProcessPlayMsg(Received(*editor, 7, 100)));
    EXPECT_FALSE(editor->ProcessPlayMsg(Received(*editor, 4, 50)));
    EXPECT_TRUE(editor->ProcessPlayMsg(Received(*editor, 4, 250)));
    EXPECT_EQ(static_cast<std::uint32_t>(editor->EditorSequence()), 250u);
    // Across the wrap the small number is the newer one.
    EXPECT_TRUE(editor->ProcessPlayMsg(Received(*editor, 7, 0x70000000)));
    EXPECT_TRUE(editor->ProcessPlayMsg(Received(*editor, 4, 0xE0000000)));
    EXPECT_TRUE(editor->ProcessPlayMsg(Received(*editor, 7, 0x40)));
    EXPECT_FALSE(editor->ProcessPlayMsg(Received(*editor, 7, 0xF0000000)));
    EXPECT_EQ(static_cast<std::uint32_t>(editor->EditorSequence()), 0x40u);
    Fader_PlayMessage fader(editor->guid);
    fader.command = 14;
    fader.sequence_number = 1;
    EXPECT_TRUE(editor->ProcessPlayMsg(fader));
    EXPECT_EQ(static_cast<std::uint32_t>(editor->FaderSequence()), 1u);
}

// The stream form ends in the editor sequence; a replica reads it back,
// and a clone copies it.
TEST_F(EditorPlaybackTest, TheStreamEndsInTheEditorSequence)
{
    cloud::HObject<pb::CEditorPlayback> const editor = Editor();
    ASSERT_TRUE(editor.IsValid());
    editor->Go(0, false);
    editor->Go(0, false);
    testsupport::ByteStream stream;
    editor->OnWrite(stream);
    std::vector<std::uint8_t> const bytes = stream.Bytes();
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<std::uint8_t>{0, 0, 0, 200}));

    pb::CEditorPlayback replica(nullptr, cloud::NoGroup);
    testsupport::ByteStream in(bytes);
    replica.Read(in);
    EXPECT_EQ(static_cast<std::uint32_t>(replica.EditorSequence()), 200u);
    pb::CEditorPlayback const clone(replica);
    EXPECT_EQ(static_cast<std::uint32_t>(clone.EditorSequence()), 200u);
}

// Solo suppresses the other playbacks, never an editor.
TEST_F(EditorPlaybackTest, SoloLeavesTheEditorAlone)
{
    cloud::HObject<pb::CEditorPlayback> const editor = Editor();
    ASSERT_TRUE(editor.IsValid());
    editor->DoSuppress(true);
    EXPECT_EQ(editor->Suppress(), 0);
    EXPECT_TRUE(m_host.Sent().empty());
}

// On the LAN, in the network namespace of the test's console: the looks
// and the release go reliably over TCP to an engine that announced itself
// from an address of its own, the go by multicast to the play group.
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t SessionPort = testsupport::ConsoleCloud::CloudPort;
constexpr std::uint16_t EngineTcpPort = 6697;
constexpr Net::HostIp PlayGroup = ZubNet::Framework::MulticastBase(SessionPort) + PlayMessage::GroupOffset;
constexpr Net::HostIp EngineIp = 0x7F000003;
// An engine's node type, which takes both looks and reliable play messages.
constexpr unsigned int EngineType = 19;

class EditorPlaybackLanTest : public EditorPlaybackTest {
protected:
    void SetUp() override
    {
        EditorPlaybackTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The messages leave as they do in a program.
        pb::CPlayback::SetPlayMessageTx(nullptr);
        m_listening.emplace(8, Net::Address(EngineIp, Net::HostPort(EngineTcpPort)));
        Gut::Guid const engine(EngineType, 1,
                               Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 19, 1, 1}));
        m_engine.emplace(engine, EngineIp, SessionPort, EngineTcpPort);
        ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), *m_engine));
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
    cloud::HObject<pb::CEditorPlayback> const editor = Editor();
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

} // namespace editor_test
} // namespace
