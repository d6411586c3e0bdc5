/*
 * Checks the OSC packet reader and writer against hand-built bytes, against each other and against
 * liblo's tools and tshark. The helpers at the top build packets as raw strings, run them through
 * a reader and reduce the result to an error code and short texts that can be compared. The tests
 * then go from decoding to argument reading, to writing, to the writer's errors, and end with the
 * external programs, which are skipped where they are not installed. The tests share no state
 * beyond the constant sample message.
 */
#include "playback/vantor/osc/oscpkt.h"

#include <QStandardPaths>
#include <QUdpSocket>

#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/UdpCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The length is passed because OSC data is full of zero bytes, and building a string from the
// pointer alone would stop at the first one. It must not exceed the size of the literal.
std::string Raw(char const* text, std::size_t n)
{
    return std::string(text, n);
}

// Each cast keeps the low eight bits of the shifted value, so 56 becomes 00 00 00 38. The order
// does not depend on the byte order of the machine.
std::string BigEndian32(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A bundle of the given elements, each with its size before it.
std::string Bundle(std::vector<std::string> const& elements)
{
    // Eight bytes of "#bundle" with its zero, then an eight-byte time tag of value 1, which OSC
    // defines as "immediately". Elements start at offset 16.
    std::string out = Raw("#bundle\0\0\0\0\0\0\0\0\1", 16);
    for (std::string const& e : elements)
        out += BigEndian32(static_cast<std::uint32_t>(e.size())) + e;
    return out;
}

// Wraps the message in `depth` bundles, each adding 20 bytes: 16 of header and 4 of element size.
// Depth 0 gives the message back unchanged. The decoding table uses it to pin the nesting limit: 8
// levels are read, 9 are refused.
std::string Nested(int depth, std::string const& message)
{
    std::string packet = message;
    for (int i = 0; i < depth; ++i)
        packet = Bundle({packet});
    return packet;
}

// Twelve bytes: the address padded to four, the type tags padded to four, and the integer 5 in
// big-endian order.
std::string const A5 = Raw("/a\0\0,i\0\0\0\0\0\5", 12);

// What a packet decoded to: the reader's error and, for each message, its address and type tags
// separated by a space. The texts are copies, so they outlive the reader.
struct Decoded {
    std::int32_t error;
    std::vector<std::string> addresses;
};

Decoded Read(std::string const& packet)
{
    oscpkt::PacketReader reader(packet.data(), packet.size());
    // The error is taken before the first message is popped, so the tests require the reader to
    // have checked the whole packet on construction.
    Decoded d{reader.getErr(), {}};
    while (oscpkt::Message const* m = reader.popMessage())
        d.addresses.push_back(m->address() + " " + m->typeTags());
    return d;
}

// Uses the message's own stream output, so comparing this text also tests the format that is
// printed.
std::string Text(oscpkt::Message const& message)
{
    std::ostringstream out;
    out << message;
    return out.str();
}

} // namespace

// Runs each packet of the table through the reader and compares both the error and the messages. A
// bad packet must yield no messages at all: in "second message bad" the valid first one is not
// delivered either.
TEST(OscPktTest, PacketsDecodeToTheirMessagesOrTheirError)
{
    using namespace oscpkt;
    struct Case {
        char const* what;
        std::string packet;
        std::int32_t error;
        std::vector<std::string> messages;
    };
    // Sizes and padding decide most cases. In "address runs into the tags" the address ends at the
    // zero at offset 6 and is padded to 8, where a comma should follow but a zero stands. "blob
    // huge" has a length that would wrap to 0 if rounded up to whole words in 32 bits, and it must
    // not pass as an empty blob. A bundle of the bare 16-byte header is an error, while one with
    // an element of size 0 is valid and empty. In "every type" the 24 zeros are i, f, h and d (4 +
    // 4 + 8 + 8); T and F take no bytes.
    Case const cases[] = {
        {"one message", A5, ERR_NONE, {"/a i"}},
        {"seven bytes", A5.substr(0, 7), ERR_BAD_PACKET_SIZE, {}},
        {"empty", "", ERR_NONE, {}},
        {"no slash", Raw("a\0\0\0,i\0\0\0\0\0\5", 12), ERR_BAD_ADDRESS, {}},
        {"address runs into the tags", Raw("/abc,i\0\0\0\0\0\5", 12), ERR_BAD_TYPE_TAGS, {}},
        {"address padding not zero", Raw("/a\0x,i\0\0\0\0\0\5", 12), ERR_BAD_ADDRESS, {}},
        {"no comma", Raw("/a\0\0i\0\0\0\0\0\0\5", 12), ERR_BAD_TYPE_TAGS, {}},
        {"no type tags", Raw("/abc\0\0\0\0", 8), ERR_BAD_TYPE_TAGS, {}},
        {"tag c", Raw("/a\0\0,c\0\0\0\0\0a", 12), ERR_UNSUPPORTED_TYPE, {}},
        {"string padding not zero", Raw("/a\0\0,s\0\0ab\0x", 12), ERR_BAD_ARGUMENTS, {}},
        {"string without zero", Raw("/a\0\0,s\0\0abcd", 12), ERR_BAD_ARGUMENTS, {}},
        {"four spare zeros", A5 + Raw("\0\0\0\0", 4), ERR_BAD_ARGUMENTS, {}},
        {"argument missing", Raw("/a\0\0,ii\0\0\0\0\5", 12), ERR_BAD_ARGUMENTS, {}},
        {"blob without length", Raw("/a\0\0,b\0\0", 8), ERR_BAD_ARGUMENTS, {}},
        {"blob past the end",
         Raw("/a\0\0,b\0\0\0\0\0\x09"
             "abcd",
             16),
         ERR_BAD_ARGUMENTS,
         {}},
        {"blob huge", Raw("/a\0\0,b\0\0\xff\xff\xff\xff", 12), ERR_BAD_ARGUMENTS, {}},
        {"blob", Raw("/a\0\0,b\0\0\0\0\0\3abc\0", 16), ERR_NONE, {"/a b"}},
        {"every type",
         Raw("/a\0\0,ifhdsTF\0\0\0\0", 16) + std::string(24, '\0') + Raw("hi\0\0", 4),
         ERR_NONE,
         {"/a ifhdsTF"}},
        {"sixteen-byte bundle", Raw("#bundle\0\0\0\0\0\0\0\0\1", 16), ERR_BAD_BUNDLE, {}},
        {"empty element", Bundle({""}), ERR_NONE, {}},
        {"two messages", Bundle({A5, Raw("/b\0\0,\0\0\0", 8)}), ERR_NONE, {"/a i", "/b "}},
        {"second message bad", Bundle({A5, Raw("b\0\0\0,\0\0\0", 8)}), ERR_BAD_ADDRESS, {}},
        {"element size not whole words", Raw("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\x0b", 20) + A5, ERR_BAD_BUNDLE, {}},
        {"element past the end", Raw("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\x10", 20) + A5, ERR_BAD_BUNDLE, {}},
        {"empty element after a message", Bundle({A5}) + Raw("\0\0\0\0", 4), ERR_NONE, {"/a i"}},
        {"not #bundle", Raw("#bundlx\0\0\0\0\0\0\0\0\1\0\0\0\0", 20), ERR_BAD_BUNDLE, {}},
        {"eight deep", Nested(8, A5), ERR_NONE, {"/a i"}},
        {"nine deep", Nested(9, A5), ERR_BAD_BUNDLE, {}},
    };
    for (Case const& c : cases) {
        Decoded const d = Read(c.packet);
        EXPECT_EQ(c.error, d.error) << c.what;
        EXPECT_EQ(c.messages, d.addresses) << c.what;
    }

    // The first case in detail: one argument of four bytes at offset 8.
    Message const m(A5.data(), 12);
    ASSERT_TRUE(m.isOk());
    ASSERT_EQ(1u, m.argumentCount());
    EXPECT_EQ(std::make_pair(8u, 4u), m.argument(0));
    EXPECT_EQ(5, m.arg().popInt32());
}

// Pops one argument of each supported type in tag order, then provokes the two reading errors:
// popping past the end and popping the wrong type. Both give a zero value and leave the error in
// the reader.
TEST(OscPktTest, ArgumentsReadAsTheirTypeAndTheFirstErrorSticks)
{
    // The tags take 12 bytes with padding, so the arguments start at offset 16. The 64-bit integer
    // has only its highest and lowest bits set, which shows a swapped or sign-extended half at
    // once.
    std::string const every = Raw("/a\0\0,ifhdsTFb\0\0\0", 16) + Raw("\xff\xff\xff\xfe", 4) + Raw("\x3f\xc0\0\0", 4) +
                              Raw("\x80\0\0\0\0\0\0\1", 8) + Raw("\xc0\x02\0\0\0\0\0\0", 8) + Raw("hello\0\0\0", 8) +
                              Raw("\0\0\0\2xy\0\0", 8);
    oscpkt::Message const m(every.data(), static_cast<unsigned int>(every.size()));
    ASSERT_TRUE(m.isOk()) << m.getErr();
    oscpkt::Message::ArgReader r = m.arg();
    // Looking at the type does not consume the argument; the next line still pops it.
    EXPECT_EQ('i', r.nextType());
    EXPECT_EQ(-2, r.popInt32());
    EXPECT_EQ(1.5f, r.popFloat());
    EXPECT_EQ(std::int64_t(0x8000000000000001ull), r.popInt64());
    EXPECT_EQ(-2.25, r.popDouble());
    EXPECT_EQ("hello", r.popStr());
    // Booleans have their value in the tag itself, so these two pops move past a tag but no data,
    // and the blob after them is still found.
    EXPECT_TRUE(r.popBool());
    EXPECT_FALSE(r.popBool());
    EXPECT_EQ((std::vector<char>{'x', 'y'}), r.popBlob());
    EXPECT_FALSE(r.nbArgRemaining());
    EXPECT_EQ(0, r.popInt32());
    EXPECT_EQ(oscpkt::ERR_MISSING_ARGUMENT, r.getErr());

    // A new reader starts at the first argument again and does not inherit the error the previous
    // one ended with.
    oscpkt::Message::ArgReader wrong = m.arg();
    EXPECT_EQ(0.0f, wrong.popFloat());
    EXPECT_EQ(oscpkt::ERR_TYPE_MISMATCH, wrong.getErr());
    // Stuck: the integer is still there, but the reader gives zero and stays.
    EXPECT_EQ(0, wrong.popInt32());
    EXPECT_EQ('i', wrong.nextType());
    EXPECT_EQ(oscpkt::ERR_TYPE_MISMATCH, wrong.getErr());

    // The suffixes tell the number types apart: f for a float, ll for a 64-bit integer, none for a
    // 32-bit integer or a double. A blob shows only its size.
    EXPECT_EQ("'/a', types: 'ifhdsTFb', args=[-2, 1.5f, -9223372036854775807ll, -2.25, 'hello', True, False, Blob 2 "
              "bytes]",
              Text(m));
}

TEST(OscPktTest, TheStatusPacketIsABundleInABundleByteForByte)
{
    oscpkt::Message message("/zub/status/time");
    message.pushStr("12:34:56");
    oscpkt::PacketWriter writer;
    writer.startBundle().startBundle().addMessage(message).endBundle().endBundle();
    ASSERT_TRUE(writer.isOk());
    std::string const packet(writer.packetData(), writer.packetSize());
    // The literal is split before the digits because \0 followed by 12 would be read as the single
    // octal escape \012. The 36 bytes are 20 of address, 4 of tags and 12 of text.
    std::string const body = Raw("/zub/status/time\0\0\0\0,s\0\0"
                                 "12:34:56\0\0\0\0",
                                 36);
    // The inner bundle is 16 + 4 + 36 = 56 bytes, which is the size written before it; the outer
    // adds another 16 + 4, giving 76.
    std::string const expected = Raw("#bundle\0\0\0\0\0\0\0\0\1", 16) + BigEndian32(56) +
                                 Raw("#bundle\0\0\0\0\0\0\0\0\1", 16) + BigEndian32(36) + body;
    ASSERT_EQ(76u, packet.size());
    EXPECT_EQ(expected, packet);
    EXPECT_EQ("'/zub/status/time', types: 's', args=['12:34:56']", Text(message));

    // And back: the message read from the packet writes the same message.
    oscpkt::PacketReader reader(packet.data(), packet.size());
    oscpkt::Message const* back = reader.popMessage();
    ASSERT_NE(nullptr, back);
    EXPECT_EQ("12:34:56", back->arg().popStr());
    oscpkt::PacketWriter again;
    // Added without a bundle, so the packet is the bare message and must equal the body alone.
    again.addMessage(*back);
    EXPECT_EQ(body, std::string(again.packetData(), again.packetSize()));

    oscpkt::Message floats("/f");
    floats.pushFloat(0.5f).pushFloat(-1.0f);
    oscpkt::PacketWriter single;
    single.addMessage(floats);
    EXPECT_EQ(Raw("/f\0\0,ff\0\x3f\0\0\0\xbf\x80\0\0", 16), std::string(single.packetData(), single.packetSize()));
}

// Each writer here is driven into one error, which stays readable after the calls that follow it.
// The last case is the smallest content that is still valid.
TEST(OscPktTest, TheWriterRefusesWhatNoPacketCanHold)
{
    oscpkt::Message const a("/a");
    oscpkt::PacketWriter twoOutside;
    // A packet outside a bundle holds exactly one message, so the second one fails. After that the
    // writer hands out no data and size 0, not the first message alone.
    twoOutside.addMessage(a).addMessage(a);
    EXPECT_EQ(oscpkt::ERR_BUNDLE_REQUIRED, twoOutside.getErr());
    EXPECT_EQ(nullptr, twoOutside.packetData());
    EXPECT_EQ(0u, twoOutside.packetSize());

    oscpkt::PacketWriter unopened;
    unopened.endBundle();
    EXPECT_EQ(oscpkt::ERR_BAD_BUNDLE, unopened.getErr());

    // The message is built from raw bytes and is already in error. The writer takes over that
    // error when the message is added, and closing the bundle does not replace it.
    oscpkt::Message const bad("x\0", 2);
    oscpkt::PacketWriter carried;
    carried.startBundle().addMessage(bad).endBundle();
    EXPECT_EQ(oscpkt::ERR_BAD_ADDRESS, carried.getErr());

    // An empty bundle holds one element of size 0, and reads back as no message.
    oscpkt::PacketWriter empty;
    // The inner bundle is 20 bytes, its header and a zero size, and the whole packet 40. Without
    // that zero size the reader would refuse the inner bundle as a bare header.
    empty.startBundle().startBundle().endBundle().endBundle();
    ASSERT_TRUE(empty.isOk());
    std::string const packet(empty.packetData(), empty.packetSize());
    EXPECT_EQ(Bundle({Bundle({""})}), packet);
    EXPECT_EQ(oscpkt::ERR_NONE, Read(packet).error);
    EXPECT_TRUE(Read(packet).addresses.empty());
}

TEST(OscPktTest, LibloWritesWhatTheReaderReadsAndReadsWhatTheWriterWrites)
{
    if (QStandardPaths::findExecutable("oscsend").isEmpty() || QStandardPaths::findExecutable("oscdump").isEmpty())
        GTEST_SKIP() << "liblo-tools is not installed (scripts/install-deps installs it)";
    std::string sent;
    // With "-" as the host the packet arrives on standard output and is captured. Seven type tags
    // take only five values, since T and F have none.
    ASSERT_EQ(testsupport::RunPeerProgram(
                  "/usr/bin/oscsend", {"-", "/zub/playback/go", "sifhdTF", "list one", "7", "1.5", "-3", "2.25"}, sent),
              0);
    oscpkt::PacketReader reader(sent.data(), sent.size());
    oscpkt::Message const* m = reader.popMessage();
    ASSERT_NE(nullptr, m) << reader.getErr();
    EXPECT_EQ("'/zub/playback/go', types: 'sifhdTF', args=['list one', 7, 1.5f, -3ll, 2.25, True, False]", Text(*m));

    // liblo's own dump of the status packet, sent to it over loopback.
    QUdpSocket probe;
    // Port 0 lets the system choose a free port. The probe is closed before oscdump starts,
    // because oscdump has to bind the same port.
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    quint16 const port = probe.localPort();
    probe.close();
    // -L makes oscdump flush after each line; into a pipe its output would otherwise stay buffered
    // and the wait below would see nothing.
    testsupport::ChildProgram dump("/usr/bin/oscdump", {{"-L", std::to_string(port)}, {}, ""});
    ASSERT_EQ(dump.StartError(), "");
    oscpkt::Message status("/zub/status/time");
    status.pushStr("12:34:56");
    oscpkt::PacketWriter writer;
    writer.startBundle().startBundle().addMessage(status).endBundle().endBundle();
    QUdpSocket out;
    std::string line;
    // oscdump binds once it runs: send until it has printed, a bounded number of times.
    for (int attempt = 0; attempt < 50 && line.empty(); ++attempt) {
        // A datagram sent before oscdump listens is lost, hence the repeats: 50 attempts of up to
        // 200 ms bound the wait to about ten seconds. Several copies may be printed, and the first
        // line is enough.
        out.writeDatagram(writer.packetData(), static_cast<qint64>(writer.packetSize()), QHostAddress::LocalHost, port);
        if (dump.AwaitLine([](std::string const&) { return true; }, std::chrono::milliseconds(200)))
            line = dump.Lines().front().text;
    }
    // A time stamp of the bundle, then the message.
    EXPECT_TRUE(line.ends_with("/zub/status/time s \"12:34:56\"")) << line;
}

namespace {

// Wireshark's OSC dissector reads what the writer writes: the nested status
// bundle and a message of every type the dispatch reads, as datagrams to the
// input port in a capture.
TEST(OscPktTest, TsharkReadsTheWrittenPackets)
{
    if (::access("/usr/bin/tshark", X_OK) != 0)
        GTEST_SKIP() << "needs Debian's tshark (scripts/install-deps installs it)";
    oscpkt::Message status("/zub/status/time");
    status.pushStr("12:34:56");
    oscpkt::PacketWriter nested;
    nested.startBundle().startBundle().addMessage(status).endBundle().endBundle();
    oscpkt::Message fader("/zub/status/led/go/3");
    fader.pushFloat(0.5f);
    oscpkt::PacketWriter single;
    single.addMessage(fader);
    std::vector<testsupport::CapturedDatagram> datagrams;
    for (oscpkt::PacketWriter const* w : {&nested, &single}) {
        testsupport::CapturedDatagram d;
        d.bytes.assign(w->packetData(), w->packetData() + w->packetSize());
        d.fromIp = 0x7F000001;
        d.fromPort = 40000;
        d.toIp = 0x7F000001;
        d.toPort = 7001;
        datagrams.push_back(d);
    }
    testsupport::TempDir const dir;
    dir.WriteFile("osc.pcap", testsupport::UdpCapture(datagrams));
    std::string output;
    // The heuristic makes tshark recognise OSC by its content, not by the port number. Each packet
    // gives one line with the four requested fields separated by tabs.
    ASSERT_EQ(testsupport::RunPeerProgram("/usr/bin/tshark",
                                          {"-r", dir / "osc.pcap", "--enable-heuristic", "osc_udp", "-T", "fields",
                                           "-e", "osc.message.header.path", "-e", "osc.message.header.format", "-e",
                                           "osc.message.string", "-e", "osc.message.float"},
                                          output),
              0)
        << output;
    // Its warning about running as root comes on the same stream.
    std::istringstream lines(output);
    std::vector<std::string> dissected;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Running as user", 0) != 0)
            dissected.push_back(line);
    // A field a packet lacks leaves an empty column: the status line ends in a tab because it has
    // no float, and the fader line has two tabs in a row because it has no string.
    EXPECT_EQ(dissected,
              (std::vector<std::string>{"/zub/status/time\t,s\t12:34:56\t", "/zub/status/led/go/3\t,f\t\t0.5"}));
}

} // namespace
