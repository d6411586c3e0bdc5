// A cuelist's echoes on the test LAN, each node this test program again in
// a namespace of its own: a fake engine, a node that only speaks the LAN,
// multicasts play messages for a list that a console made; that console,
// which did not send them, follows and announces the newer ones, and the
// copies of an output box and an input/output processor store the same
// cues without a word.

#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_show_control_sinks.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/PlaybackLanNodes.h"
#include "testsupport/system/ByteStream.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace list_lan_test {

using namespace std::chrono_literals;

constexpr std::uint16_t ListLanPort = 6778;
constexpr unsigned int ListId = 1;

std::string Hex(std::vector<std::uint8_t> const& bytes)
{
    return QByteArray(reinterpret_cast<char const*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex()
        .toStdString();
}

std::vector<std::uint8_t> FromHex(std::string const& text)
{
    QByteArray const bytes = QByteArray::fromHex(QByteArray::fromStdString(text));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// List 1 of cues 10 and 11, numbered 1 and 2, the current show while it
// lives.
class LanListShow {
public:
    LanListShow() : m_show({1, Lumadex::CUELIST_ID_SPACE, Lumadex::CUE_ID_SPACE})
    {
        auto* const directory = new Lumadex::CuelistDirectory();
        auto* const list = new Lumadex::Cuelist();
        for (unsigned int cue : {10u, 11u}) {
            auto* const stored = new Lumadex::Cue();
            stored->cuelistId = Lumadex::CuelistId(ListId);
            stored->number = decimal(static_cast<std::uint16_t>(cue - 9), 0);
            m_show.Store(Lumadex::CUE_ID_SPACE, cue, stored);
            list->cues.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUE_ID_SPACE, cue));
        }
        m_show.Store(Lumadex::CUELIST_ID_SPACE, ListId, list);
        directory->directory.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUELIST_ID_SPACE, ListId));
        m_show.Store(1, 0, directory);
        m_show.Open();
        Lumadex::Cuelist::parray = m_show.Array(Lumadex::CUELIST_ID_SPACE);
        Lumadex::Cue::parray = m_show.Array(Lumadex::CUE_ID_SPACE);
        Lumadex::PublicDirectory::parray = m_show.Array(1);
    }
    ~LanListShow()
    {
        Lumadex::Cuelist::parray = {};
        Lumadex::Cue::parray = {};
        Lumadex::PublicDirectory::parray = {};
    }
    LanListShow(LanListShow const&) = delete;
    LanListShow& operator=(LanListShow const&) = delete;

private:
    testsupport::CurrentShow m_show;
};

// What a node announced, as "msc=<hex>,<hex> osc=<row>,<row>" ("-" for
// none), taken.
class NodeAnnouncements {
public:
    static void Install()
    {
        pb::ShowControlSinks& sinks = pb::ShowControl();
        sinks.midiIs = [] { return true; };
        sinks.midiSendMsc = [](unsigned char const* data, unsigned long length) {
            qor::checked_lock hold(s_lock);
            s_msc.push_back(Hex(std::vector<std::uint8_t>(data, data + length)));
            return true;
        };
        sinks.oscIs = [] { return true; };
        sinks.oscSendCue = [](std::uint32_t row, int, float) {
            qor::checked_lock hold(s_lock);
            s_osc.push_back(std::to_string(row));
        };
    }
    static std::string Take()
    {
        qor::checked_lock hold(s_lock);
        auto const joined = [](std::vector<std::string>& items) {
            std::string text;
            for (std::string const& item : items)
                text += (text.empty() ? "" : ",") + item;
            items.clear();
            return text.empty() ? std::string("-") : text;
        };
        return "msc=" + joined(s_msc) + " osc=" + joined(s_osc);
    }

private:
    static inline qor::checked_mutex s_lock;
    static inline std::vector<std::string> s_msc GUT_GUARDED_BY(s_lock);
    static inline std::vector<std::string> s_osc GUT_GUARDED_BY(s_lock);
};

// "state known=1 current=<hex> next=<hex> sequence=<hex> delivered=<n>" of
// the list's copy here.
std::string StateLine()
{
    cloud::HObject<pb::CListPlayback> const list(pb::Playback::Find(Lumadex::CUELIST_ID_SPACE, ListId));
    if (!list.IsValid())
        return "state known=0";
    std::ostringstream line;
    line << std::hex << "state known=1 current=" << list->CurrentCueId() << " next=" << list->NextCueId()
         << " sequence=" << static_cast<std::uint32_t>(list->CueSequence()) << std::dec
         << " delivered=" << pb::PlayPipe::Self().Delivered();
    return line.str();
}

// The fake engine's echo: "echo <guid hex> <command> <sequence> <cue>
// <flags>", numbers in hex, sent as the engines send, one datagram to the
// play group.
bool SendEcho(std::istringstream& words)
{
    std::string guidHex;
    std::uint32_t command = 0;
    std::uint32_t sequence = 0;
    std::uint32_t cue = 0;
    std::uint32_t flags = 0;
    words >> guidHex >> std::hex >> command >> sequence >> cue >> flags;
    testsupport::ByteStream in(FromHex(guidHex));
    cloud::Guid playback;
    in >> playback;
    std::unique_ptr<PlayMessage> message;
    if (command <= 3) {
        auto go = std::make_unique<GoCue_PlayMessage>(playback);
        go->cueId = cue;
        go->flags = flags;
        go->fade = 2000;
        message = std::move(go);
    } else if (command == 7) {
        message = std::make_unique<Timed_PlayMessage>(playback);
    } else {
        message = std::make_unique<PlayMessage>(playback);
    }
    message->command = command;
    message->sequence_number = circ(sequence);
    return message->TxUnreliableMulticast();
}

// Run by the LAN test as a node: "start", "run", "show" (list 1's show),
// "create" (the list's playback, made here: "created guid=<hex>"),
// "state", "announced", "echo ..." (the fake engine's), "quit".
TEST(ListLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    pb::ShowControlSinks const saved = pb::ShowControl();
    NodeAnnouncements::Install();
    {
        testsupport::PlaybackLanNode node(*area, L"playback", ListLanPort);
        ASSERT_TRUE(node.Joined());
        std::optional<LanListShow> show;
        node.ServeCommands([&](std::string const& command, std::istringstream& words) {
            if (command == "show") {
                show.emplace();
                testsupport::PlaybackLanSay("show ok=1");
            } else if (command == "create") {
                pb::HPlayback const made = pb::Playback::FindOrCreate(Lumadex::CUELIST_ID_SPACE, ListId, true);
                testsupport::ByteStream guid;
                if (made.IsValid()) {
                    made->Initialize(false);
                    guid << made->guid;
                }
                testsupport::PlaybackLanSay(std::string("created ok=") + (made.IsValid() ? "1" : "0") +
                                            " guid=" + Hex(guid.Bytes()));
            } else if (command == "state") {
                testsupport::PlaybackLanSay(StateLine());
            } else if (command == "announced") {
                testsupport::PlaybackLanSay("announced " + NodeAnnouncements::Take());
            } else if (command == "echo") {
                testsupport::PlaybackLanSay(std::string("echoed ok=") + (SendEcho(words) ? "1" : "0"));
            }
        });
        pb::Playback::StaticFinalize();
        show.reset();
    }
    pb::ShowControl() = saved;
}

class ListLan : public testsupport::PlaybackLanTest {
protected:
    static constexpr unsigned int Console = 0;
    static constexpr unsigned int OutputBox = 1;
    static constexpr unsigned int Engine = 2;
    static constexpr unsigned int Processor = 3;

    ListLan() : PlaybackLanTest(4, "ListLanNode.Role") {}

    std::string State(unsigned int process, std::string const& key)
    {
        std::optional<std::string> const got = m_nodes.Ask(process, "state", "state");
        return got ? testsupport::PlaybackLanValue(*got, key) : std::string();
    }
    std::string Announced(unsigned int process)
    {
        std::string const start = "pbnode announced ";
        std::optional<std::string> const got = m_nodes.Ask(process, "announced", "announced");
        return got ? got->substr(start.size()) : "nothing";
    }
};

// The console, the output box and the processor each made list 1's playback; the engine's
// echoes reach each copy through its play pipe. Each step waits until the
// pipe has handed the echo over, taken or not.
TEST_F(ListLan, ASecondConsoleFollowsTheEnginesEchoesAndOutputBoxesStoreThemSilently)
{
    Launch(Console, 0, Critical);
    Launch(OutputBox, 1, OB);
    Launch(Engine, 2, OB);
    Launch(Processor, 3, IOP);
    ASSERT_TRUE(m_nodes.Ask(Console, "start", "started", 60s));
    ASSERT_TRUE(Done(Console, "show", "show"));
    ASSERT_TRUE(m_nodes.Ask(Console, "run", "running"));
    for (unsigned int process : {OutputBox, Processor}) {
        ASSERT_TRUE(m_nodes.Ask(process, "start", "started", 60s)) << process;
        ASSERT_TRUE(m_nodes.Ask(process, "run", "running")) << process;
    }
    std::string guids[4];
    for (unsigned int process : {Console, OutputBox, Processor}) {
        std::string created;
        ASSERT_TRUE(Done(process, "create", "created", &created));
        guids[process] = testsupport::PlaybackLanValue(created, "guid");
    }

    struct Step {
        char const* name;
        char const* echo;
        char const* current;
        char const* next;
        char const* sequence;
        char const* announced;
    };
    std::vector<Step> const steps = {
        {"go", "2 64 a 22", "a", "a", "64", "msc=0131003000 osc=13"},
        {"the same again", "2 64 a 22", "a", "a", "64", "msc=- osc=-"},
        {"go half the counter on", "2 80000000 b 22", "b", "b", "80000000", "msc=0132003000 osc=13"},
        {"go before the wrap", "2 fffffff0 b 22", "b", "b", "fffffff0", "msc=0132003000 osc=13"},
        {"go after the wrap", "2 5 a 22", "a", "a", "5", "msc=0131003000 osc=13"},
        {"resume", "10 0 ffffffff 0", "a", "a", "5", "msc=- osc=-"},
        {"release", "7 69 ffffffff 0", "ffffffff", "a", "69", "msc=0b003000 osc=16"},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        for (unsigned int process : {Console, OutputBox, Processor}) {
            SCOPED_TRACE(process);
            unsigned long const before = std::stoul("0" + State(process, "delivered"));
            ASSERT_TRUE(Done(Engine, "echo " + guids[process] + " " + step.echo, "echoed"));
            // A delivery of the playback's creation can still arrive after the
            // count was read on a loaded machine: the echo has arrived once the
            // count moved and the state holds its sequence.
            bool handed = false;
            for (int i = 0; i < 50 && !handed; ++i) {
                handed = std::stoul("0" + State(process, "delivered")) > before &&
                         State(process, "sequence") == step.sequence;
                if (!handed)
                    std::this_thread::sleep_for(100ms);
            }
            ASSERT_TRUE(handed) << "no echo of sequence " << step.sequence << " arrived; the state's is "
                                << State(process, "sequence");
            EXPECT_EQ(State(process, "current"), step.current);
            EXPECT_EQ(State(process, "next"), step.next);
            EXPECT_EQ(State(process, "sequence"), step.sequence);
            EXPECT_EQ(Announced(process), process == Console ? step.announced : "msc=- osc=-");
        }
    }
}

} // namespace list_lan_test
} // namespace
