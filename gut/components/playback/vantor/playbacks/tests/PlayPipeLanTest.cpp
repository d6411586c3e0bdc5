// The consoles' play pipe between two consoles of the test LAN, each node
// this test program again in a namespace of its own, with a fake engine, a
// node that only speaks the LAN, multicasting its echoes. Console A holds a
// positional playback; console B moves its copy's fader and sends it a chase
// crossfade rate; the engine sends a message for an object A does not have
// and one A cannot decode.

#include "playback/vantor/playbacks/pb_play_pipe.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "system/qorlib/thread_safety.h"
#include "system/xtti/archive.h"
#include "testsupport/playback/PlaybackLanNodes.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace play_pipe_lan_test {

using namespace std::chrono_literals;
using testsupport::HostPlayback;

constexpr std::uint16_t PipeLanPort = 6784;
constexpr unsigned int SceneId = 2;
// The data of the timed message that holds A's drain.
constexpr std::uint32_t StallData = 0xCAFE;

std::string Hex(std::vector<std::uint8_t> const& bytes)
{
    return QByteArray(reinterpret_cast<char const*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex()
        .toStdString();
}

cloud::Guid GuidOf(std::string const& hex)
{
    QByteArray const bytes = QByteArray::fromHex(QByteArray::fromStdString(hex));
    testsupport::ByteStream in(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    cloud::Guid guid;
    in >> guid;
    return guid;
}

cloud::HObject<HostPlayback> ThePlayback()
{
    return cloud::HObject<HostPlayback>(pb::Playback::Find(Lumadex::Scene::ArrayId, SceneId));
}

// What A's playback was handed, in order, as "<command>:<value hex>"; the
// stall message waits at its gate until the gate opens (20 s at most).
class Gate {
public:
    static void Note(cloud::Guid const&, PlayMessage const& message)
    {
        std::uint32_t value = 0;
        if (auto const* const fader = dynamic_cast<Fader_PlayMessage const*>(&message))
            value = fader->value;
        if (auto const* const timed = dynamic_cast<Timed_PlayMessage const*>(&message))
            value = timed->data;
        qor::checked_lock hold(s_lock);
        std::ostringstream item;
        item << message.command << ":" << std::hex << value;
        s_handed += (s_handed.empty() ? "" : ",") + item.str();
        if (message.command == 6 && value == StallData) {
            s_entered = true;
            s_changed.notify_all();
            s_changed.wait_for(hold.native(), 20s, []() GUT_REQUIRES(s_lock) { return s_open; });
        }
    }
    static bool AwaitEntered()
    {
        qor::checked_lock hold(s_lock);
        return s_changed.wait_for(hold.native(), 10s, []() GUT_REQUIRES(s_lock) { return s_entered; });
    }
    static void Open()
    {
        qor::checked_lock hold(s_lock);
        s_open = true;
        s_changed.notify_all();
    }
    static std::string Handed()
    {
        qor::checked_lock hold(s_lock);
        return s_handed.empty() ? "-" : s_handed;
    }

private:
    static inline qor::checked_mutex s_lock;
    static inline std::condition_variable s_changed;
    static inline bool s_entered GUT_GUARDED_BY(s_lock) = false;
    static inline bool s_open GUT_GUARDED_BY(s_lock) = false;
    static inline std::string s_handed GUT_GUARDED_BY(s_lock);
};

// A's drain held on a thread of its own, as a second receiving thread's
// would be: it hands the playback the stall message, which waits at the
// gate, so what the LAN brings meanwhile is only queued.
bool Stall(std::optional<std::thread>& drainer)
{
    cloud::HObject<HostPlayback> const playback = ThePlayback();
    if (!playback.IsValid())
        return false;
    Timed_PlayMessage stall(playback->guid);
    stall.command = 6;
    stall.data = StallData;
    testsupport::ByteStream body;
    xtti::save_object(body, &stall, stall.GetTypeCode_private(), PlayMessage::TypeCode);
    drainer.emplace([bytes = body.Bytes()] {
        testsupport::MessageStream stream(bytes);
        pb::PlayPipe::Self().HandleMessage(stream, Gut::Guid());
    });
    return Gate::AwaitEntered();
}

// "queue n=<queued> value=<hex of the last queued fader move's value>".
std::string QueueLine()
{
    pb::PlayPipe& pipe = pb::PlayPipe::Self();
    Os::Key hold(pipe.GetLock());
    std::ostringstream line;
    line << "queue n=" << pipe.GetQueue().size() << " value=";
    std::uint32_t value = 0;
    for (auto const& element : pipe.GetQueue())
        if (auto const* const fader = dynamic_cast<Fader_PlayMessage const*>(element.message.get()))
            value = fader->value;
    line << std::hex << value;
    return line.str();
}

// "state handed=<list> fader=<hex> delivered=<n> rate=<hex> fxrate=<hex>
// size=<hex> stream=<hex>" of A's playback.
std::string StateLine()
{
    cloud::HObject<HostPlayback> const playback = ThePlayback();
    if (!playback.IsValid())
        return "state known=0";
    testsupport::ByteStream stream;
    playback->Write(stream);
    std::ostringstream line;
    line << "state known=1 handed=" << Gate::Handed() << std::hex
         << " fader=" << static_cast<std::uint32_t>(playback->FaderSequence()) << std::dec
         << " delivered=" << pb::PlayPipe::Self().Delivered() << std::hex
         << " rate=" << static_cast<std::uint32_t>(playback->Rate())
         << " fxrate=" << static_cast<std::uint32_t>(playback->FxRate())
         << " size=" << static_cast<std::uint32_t>(playback->FxSize()) << " stream=" << Hex(stream.Bytes());
    return line.str();
}

// The engine's undecodable datagram: the LAN header of a play message, then
// a body of no play message.
bool SendUndecodable()
{
    ZubNet::UdpStream stream;
    stream.SetAddress(::PlayPipe::GetMulticastGroup());
    stream.BeginMessage();
    stream << ZubNet::Message::Header(PlayMessage::MessageType);
    for (std::uint8_t const byte : {0xD7, 0x31, 0x01, 0xC6, 0x00, 0x00, 0x00, 0x00})
        stream << byte;
    stream.EndMessage();
    return stream.ocommit();
}

// Run by the LAN test as a node: "start", "run", "create" (A: the playback,
// "created guid=<hex>"), "find" (B: its copy is here, answered "find"), "move <hex>" (B: its
// copy's fader to the level), "rate <kind> <hex>" (B: a rate message to the
// playback's copies), "stall", "queue", "open" (A), "state" (A),
// "unknown <guid hex>" (a timed message for another serial of that node),
// "undecodable" and "timed <guid hex>" (the engine's), "quit".
TEST(PlayPipeLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    // The scene's playback is the test's positional playback on every
    // console, replicas included.
    testsupport::ScopedHostScenes const scenes;
    {
        testsupport::PlaybackLanNode node(*area, L"playback", PipeLanPort);
        ASSERT_TRUE(node.Joined());
        std::optional<std::thread> drainer;
        node.ServeCommands([&](std::string const& command, std::istringstream& words) {
            auto const say = [](std::string const& answer, bool ok) {
                testsupport::PlaybackLanSay(answer + " ok=" + (ok ? "1" : "0"));
            };
            if (command == "create") {
                pb::HPlayback const made = pb::Playback::FindOrCreate(Lumadex::Scene::ArrayId, SceneId, true);
                cloud::HObject<HostPlayback> const playback(made);
                testsupport::ByteStream guid;
                if (playback.IsValid()) {
                    playback->onPlayMessage = &Gate::Note;
                    guid << playback->guid;
                }
                testsupport::PlaybackLanSay(std::string("created ok=") + (playback.IsValid() ? "1" : "0") +
                                            " guid=" + Hex(guid.Bytes()));
            } else if (command == "find") {
                say("find", ThePlayback().IsValid());
            } else if (command == "move") {
                unsigned int level = 0;
                words >> std::hex >> level;
                cloud::HObject<HostPlayback> const playback = ThePlayback();
                if (playback.IsValid())
                    playback->SendFaderMessage(level);
                say("moved", playback.IsValid());
            } else if (command == "rate") {
                std::uint32_t kind = 0;
                std::int32_t value = 0;
                words >> kind >> std::hex >> value;
                cloud::HObject<HostPlayback> const playback = ThePlayback();
                if (playback.IsValid()) {
                    auto const message = std::make_shared<pb::PlaybackRateMsg>(kind, value, 0, 1.0f);
                    message->cloud = pb::Cloud();
                    pb::Cloud()->SendMsg(message, &playback->guid, cloud::NoGroup, cloud::Cloud::NormalMode, true);
                }
                say("rated", playback.IsValid());
            } else if (command == "stall") {
                say("stalled", !drainer && Stall(drainer));
            } else if (command == "queue") {
                testsupport::PlaybackLanSay(QueueLine());
            } else if (command == "open") {
                Gate::Open();
                if (drainer) {
                    drainer->join();
                    drainer.reset();
                }
                say("opened", true);
            } else if (command == "state") {
                testsupport::PlaybackLanSay(StateLine());
            } else if (command == "unknown") {
                std::string guidHex;
                words >> guidHex;
                cloud::Guid const known = GuidOf(guidHex);
                Timed_PlayMessage message(cloud::Guid(known.Node(), 0x7FFFF0));
                message.command = 6;
                message.data = 0x77;
                say("sent", message.TxUnreliableMulticast());
            } else if (command == "timed") {
                std::string guidHex;
                words >> guidHex;
                Timed_PlayMessage message(GuidOf(guidHex));
                message.command = 6;
                message.data = 0x78;
                say("sent", message.TxUnreliableMulticast());
            } else if (command == "undecodable") {
                say("sent", SendUndecodable());
            }
        });
        Gate::Open();
        if (drainer)
            drainer->join();
        pb::Playback::StaticFinalize();
    }
}

class PlayPipeLan : public testsupport::PlaybackLanTest {
protected:
    static constexpr unsigned int ConsoleA = 0;
    static constexpr unsigned int ConsoleB = 1;
    static constexpr unsigned int Engine = 2;

    PlayPipeLan() : PlaybackLanTest(3, "PlayPipeLanNode.Role") {}

    std::string State(std::string const& key)
    {
        std::optional<std::string> const got = m_nodes.Ask(ConsoleA, "state", "state");
        return got ? testsupport::PlaybackLanValue(*got, key) : std::string();
    }
};

TEST_F(PlayPipeLan, TwoConsolesAndAnEngineThroughThePlayPipe)
{
    Launch(ConsoleA, 0, Critical);
    Launch(ConsoleB, 1, Critical);
    Launch(Engine, 2, OB);
    for (unsigned int process : {ConsoleA, ConsoleB}) {
        ASSERT_TRUE(m_nodes.Ask(process, "start", "started", 60s)) << process;
        ASSERT_TRUE(m_nodes.Ask(process, "run", "running")) << process;
    }
    std::string created;
    ASSERT_TRUE(Done(ConsoleA, "create", "created", &created));
    std::string const guid = testsupport::PlaybackLanValue(created, "guid");
    ASSERT_TRUE(m_nodes.AskUntil(ConsoleB, "find", {{"ok", "1"}}));
    std::string const fader = State("fader");

    // Two of B's fader moves reach A while A's drain is held: the second
    // merges into the first in the queue, and A's playback gets one move,
    // the newer, once the drain goes on.
    ASSERT_TRUE(Done(ConsoleA, "stall", "stalled"));
    ASSERT_TRUE(Done(ConsoleB, "move 1000", "moved"));
    ASSERT_TRUE(m_nodes.AskUntil(ConsoleA, "queue", {{"n", "1"}, {"value", "1000"}}));
    ASSERT_TRUE(Done(ConsoleB, "move 2000", "moved"));
    ASSERT_TRUE(m_nodes.AskUntil(ConsoleA, "queue", {{"n", "1"}, {"value", "2000"}}));
    ASSERT_TRUE(Done(ConsoleA, "open", "opened"));
    ASSERT_TRUE(m_nodes.AskUntil(ConsoleA, "state", {{"handed", "6:cafe,14:2000"}}));
    EXPECT_EQ(std::stoul(State("fader"), nullptr, 16), std::stoul(fader, nullptr, 16) + 2) << "B stamped two moves";

    // The engine's message for an object A does not have and its
    // undecodable one are dropped; the pipe takes the engine's next.
    std::string const delivered = State("delivered");
    ASSERT_TRUE(Done(Engine, "unknown " + guid, "sent"));
    ASSERT_TRUE(Done(Engine, "undecodable", "sent"));
    ASSERT_TRUE(Done(Engine, "timed " + guid, "sent"));
    ASSERT_TRUE(m_nodes.AskUntil(ConsoleA, "state", {{"handed", "6:cafe,14:2000,6:78"}}));
    EXPECT_EQ(std::stoul(State("delivered")), std::stoul(delivered) + 1);

    // A chase crossfade rate from B changes nothing on A's positional
    // playback: A's stream after it and a rate of 0x8000 is A's stream after
    // that rate alone, from the same state. Each rate A takes shows that
    // what B sent before it arrived first.
    std::string const rate = State("rate");
    std::string const fxRate = State("fxrate");
    std::string const size = State("size");
    ASSERT_NE(rate, "8000");
    ASSERT_TRUE(Done(ConsoleB, "rate 0 8000", "rated"));
    ASSERT_TRUE(m_nodes.AskUntil(ConsoleA, "state", {{"rate", "8000"}}));
    std::string const rated = State("stream");
    ASSERT_TRUE(Done(ConsoleB, "rate 0 " + rate, "rated"));
    ASSERT_TRUE(m_nodes.AskUntil(ConsoleA, "state", {{"rate", rate}}));
    ASSERT_TRUE(Done(ConsoleB, "rate 3 4000", "rated"));
    ASSERT_TRUE(Done(ConsoleB, "rate 0 8000", "rated"));
    ASSERT_TRUE(m_nodes.AskUntil(ConsoleA, "state", {{"rate", "8000"}}));
    EXPECT_EQ(State("stream"), rated);
    EXPECT_EQ(State("fxrate"), fxRate);
    EXPECT_EQ(State("size"), size);
}

} // namespace play_pipe_lan_test
} // namespace
