// How the stack cuts a server's byte stream into messages, what it does with
// a stream that has gone wrong, and with stray datagrams.

#include "testsupport/parlo/CitpStackRig.h"

#include "testsupport/parlo/CitpSamples.h"

namespace {

using namespace testsupport::citp;
using testsupport::FixtureNetwork;
using testsupport::PeerNamespace;
using testsupport::citp::MessageBuilder;

TEST(CitpFramingTest, MessagesAreDispatchedWholeHoweverTheyArrive)
{
    WithServer(FastTiming(), "Srv", [&](Rig& rig, unsigned short port, int connection) {
        QByteArray const status = testsupport::citp::LayerStatus(2).Bytes();
        // Two whole messages and the first 10 bytes of a third go in one write. The cut falls
        // inside the 20-byte header, so the stack has to keep the fragment before it can even know
        // the third message's size.
        ASSERT_TRUE(rig.fake.Send(connection, status + status + status.left(10)));
        ASSERT_TRUE(rig.recorded.Await("layerStatus", 2));
        EXPECT_EQ(rig.recorded.Count("layerStatus"), 2u);
        ASSERT_TRUE(rig.fake.Send(connection, status.mid(10)));
        ASSERT_TRUE(rig.recorded.Await("layerStatus", 3));
        // Await is satisfied by the third signal; the exact count after the sync is what would
        // show a message dispatched twice.
        ASSERT_TRUE(rig.Sync(connection));
        EXPECT_EQ(rig.recorded.Count("layerStatus"), 3u);
        for (SignalRecorder::Signal const& s : rig.recorded.Signals())
            EXPECT_EQ(s.key, Key(port));
    });
}

// name becomes the suffix of the test's name, and line is the text expected once in the log at
// severity Error.
struct BrokenFrame {
    char const* name;
    QByteArray bytes;
    char const* line;
};

class CitpBrokenFrameTest : public ::testing::TestWithParam<BrokenFrame> {};

// A frame that cannot be a message ends the connection: nothing after it can
// be trusted to begin one. The server's next PLoc connects again.
TEST_P(CitpBrokenFrameTest, DropsTheConnection)
{
    WithServer(FastTiming(), "Srv", [&](Rig& rig, unsigned short port, int connection) {
        // The position is taken before sending, so a close that follows at once is still found by
        // the wait below.
        std::size_t const from = rig.fake.Lines();
        // A valid LSta follows the broken frame in the same write. The count of 0 further down
        // shows that the stack does not skip ahead to it.
        ASSERT_TRUE(rig.fake.Send(connection, GetParam().bytes + testsupport::citp::LayerStatus(2).Bytes()));
        ASSERT_TRUE(rig.fake.Await(
            from, [&](QVariantMap const& e) { return e["event"] == "closed" && e["conn"] == connection; }, 10s));
        ASSERT_TRUE(rig.recorded.Await("serverDown", 1));
        EXPECT_EQ(rig.Lines(Os::Log::Error, GetParam().line), 1u);
        EXPECT_EQ(rig.recorded.Count("layerStatus"), 0u);
        EXPECT_NE(rig.Announce(port, "Srv"), 0);
    });
}

// Oversize declares 4194305 bytes, one more than 4 MiB. NotCitp keeps a correct header except for
// its first four bytes, so the cookie alone is what condemns it.
INSTANTIATE_TEST_SUITE_P(
    Frames, CitpBrokenFrameTest,
    ::testing::Values(BrokenFrame{"Size0", MessageBuilder("MSEX").Bytes(0), "invalid size for CITP"},
                      BrokenFrame{"Size19", MessageBuilder("MSEX").Bytes(19), "invalid size for CITP"},
                      BrokenFrame{"Oversize", MessageBuilder("MSEX").Bytes((4u << 20) + 1), "invalid size for CITP"},
                      BrokenFrame{"NotCitp", QByteArray("XITP") + MessageBuilder("MSEX").Bytes().mid(4),
                                  "lost in the byte stream"}),
    [](::testing::TestParamInfo<BrokenFrame> const& info) { return std::string(info.param.name); });

TEST(CitpFramingTest, StrayDatagramsAreLoggedAndDropped)
{
    WithRig(FastTiming(), [&](Rig& rig) {
        struct Stray {
            QByteArray bytes;
            Os::Log::Severity severity;
            char const* line;
        };
        // The first is cut to 12 bytes, less than a header, and counts as a size error although it
        // starts correctly. The second is long enough for a header but has the wrong cookie. The
        // third is a valid message refused for the way it came, and so is logged at Debug.
        Stray const strays[] = {
            {MessageBuilder("PINF").Bytes().left(12), Os::Log::Error, "invalid size for CITP"},
            {QByteArray(30, 'x'), Os::Log::Error, "lost in the byte stream"},
            // A reply by datagram could come from anyone.
            {testsupport::citp::LayerStatus(2).Bytes(), Os::Log::Debug, "unhandled datagram MSEX"},
        };
        for (Stray const& stray : strays) {
            // The bytes go to the fake as hex text, which carries zero bytes and other unprintable
            // values unchanged.
            ASSERT_TRUE(rig.fake.Do(
                {{"op", "datagram"}, {"to", "10.60.0.1"}, {"hex", QString::fromLatin1(stray.bytes.toHex())}}));
            EXPECT_TRUE(testsupport::Eventually([&] { return rig.Lines(stray.severity, stray.line) == 1; }, 10000, 10))
                << stray.line;
        }
        EXPECT_EQ(rig.recorded.Count("layerStatus"), 0u);
    });
}

} // namespace
