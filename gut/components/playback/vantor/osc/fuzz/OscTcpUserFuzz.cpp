// Any byte stream into a TCP connection, cut anywhere: the packets framed
// are those of the same stream read whole, in the same order, the
// connection dies at the same point, and the bytes held stay bounded.

#include "playback/vantor/osc/osccontroller.h"

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using testsupport::fuzz::Check;

namespace {

struct Rig {
    // The mask is an optional so that it can be made in the body, after the log context has been
    // called for; a plain member would be made before the body runs.
    Rig()
    {
        Lumadex::LogicalNodeArray::GetArray();
        controller = std::make_unique<pb::OscController>();
        pb::OscControllerLogContext();
        // Debug carries the framed packets' lines; the recorder hears them.
        debug.emplace("PB.OscController", Os::Log::Debug);
        pb::OscController::input_enabled.store(false);
    }

    std::optional<testsupport::ScopedLogMask> debug;
    // The outcomes are compared line by line, so a line suppressed in one delivery and not in the
    // other would look like a framing difference.
    testsupport::ScopedNoFloodControl const noFlood;
    testsupport::ScopedLogRecorder recorder{"OscTcpUserFuzz"};
    std::unique_ptr<pb::OscController> controller;
};

// Made on the first input and never deleted, so one controller and one recorder serve every input
// of the run.
Rig& TheRig()
{
    static Rig* const rig = new Rig;
    return *rig;
}

// What two deliveries of one stream must agree on: the packet lines in order, and whether the
// connection died.
struct Outcome {
    std::vector<std::string> lines;
    bool dead = false;
};

// The stream written in pieces ending at the cuts, each read before the next.
Outcome Deliver(std::string const& stream, std::vector<std::size_t> const& cuts)
{
    Rig& rig = TheRig();
    int pair[2] = {-1, -1};
    Check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "no stream pair");
    // The recorder is shared, so without this the second delivery would also hold the lines of the
    // first.
    rig.recorder->Clear();
    Outcome outcome;
    {
        // Lives in its own block, so it is destroyed before the records are read. It is given
        // pair[0]; this function closes only pair[1]. The address is the same for every delivery,
        // so it cannot make two outcomes differ.
        pb::OscController::OscTcpUser user(*rig.controller, Net::Address(Net::HostIp(0x7F000001), Net::HostPort(1)),
                                           Net::Socket(pair[0], Net::Socket::Tcp));
        std::size_t begin = 0;
        for (std::size_t end : cuts) {
            if (user.m_dead)
                break;
            // One thread plays both ends, so a piece too big for the socket's buffer would block
            // here with nobody reading. MSG_NOSIGNAL makes a closed peer an error rather than a
            // SIGPIPE.
            Check(::send(pair[1], stream.data() + begin, end - begin, MSG_NOSIGNAL) ==
                      static_cast<ssize_t>(end - begin),
                  "the piece was not written whole");
            begin = end;
            // A call reads at most 100 KiB; the pieces are smaller.
            user.readData();
            // Bytes left over would join the next piece, and the cut between them would go
            // untested.
            Check(user.m_dead || user.m_socket.GetPendingReadLength() == 0, "a piece was left unread");
            // The 4 is the length prefix that stands before a packet of the greatest size.
            Check(user.m_rxBuffer.size() <= pb::OscController::OscTcpUser::MaxPacket + 4,
                  "the connection holds more than a packet");
            Check(user.m_slip.GetSize() <= pb::OscController::OscTcpUser::MaxPacket, "a SLIP frame beyond the limit");
        }
        outcome.dead = user.m_dead;
    }
    ::close(pair[1]);
    // rfind from position 0 can match only at the start, so this keeps the lines that begin with
    // "TCP/".
    for (testsupport::LogRecord const& r : rig.recorder->Records())
        if (r.text.rfind("TCP/", 0) == 0)
            outcome.lines.push_back(r.text);
    return outcome;
}

} // namespace

// The first two bytes choose the cuts; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The cuts come from the input alone, so a failing input fails the same way when run again.
    unsigned int state = static_cast<unsigned int>(data[0]) << 8 | data[1];
    std::string const stream(reinterpret_cast<char const*>(data) + 2, size - 2);
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < stream.size() && cuts.size() < 64;) {
        state = state * 1103515245u + 12345u;
        // Steps of 1 to 24 bytes, never 0, so the loop moves on. Starting from 1, the state
        // becomes 1103527590, its upper half is 16838, and 16838 % 24 is 14: the first cut falls
        // after 15 bytes.
        at = std::min(stream.size(), at + 1 + (state >> 16) % 24);
        cuts.push_back(at);
    }
    // 64 cuts reach 1,536 bytes at most; the rest of a longer stream goes as one last piece. An
    // empty stream gets the single cut 0.
    if (cuts.empty() || cuts.back() != stream.size())
        cuts.push_back(stream.size());
    Outcome const whole = Deliver(stream, {stream.size()});
    Outcome const cut = Deliver(stream, cuts);
    Check(whole.lines == cut.lines, "a cut stream framed other packets than the whole stream");
    Check(whole.dead == cut.dead, "a cut stream ended otherwise than the whole stream");
    return 0;
}

namespace {

// A message without arguments: the padded address, then a comma and three zeros as its empty tag
// list.
std::string Message(std::string const& address)
{
    std::string out = address;
    out.append(4 - out.size() % 4, '\0');
    out += ",";
    out.append(3, '\0');
    return out;
}

// The packet behind its size as four big-endian bytes: 28 bytes are preceded by 00 00 00 1C.
std::string Length(std::string const& packet)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(packet.size() >> shift & 0xFF));
    return out + packet;
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    std::string const go = Message("/zub/hardware/go/3/1");
    // C0 is the END byte of SLIP, here both before and after the frame.
    std::string const slip = "\xC0" + go + "\xC0";
    // Each seed begins with the two bytes that choose the cuts; their explicit length keeps the
    // zeros among them.
    seeds.Add("length-then-slip", std::string("\x12\x34", 2) + Length(go) + slip);
    seeds.Add("slip-then-length", std::string("\x00\x07", 2) + slip + Length(go) + slip);
    // DB DC and DB DD are SLIP's escapes for C0 and DB; the last DB is followed by END, so that
    // escape is left incomplete.
    seeds.Add("escapes", std::string("\x00\x01", 2) + "\xC0" + go + "\xDB\xDC\xDB\xDD\xDB\xC0");
    seeds.Add("empty-length", std::string("\x00\x02", 2) + std::string(4, '\0') + Length(go));
    // A good packet comes first, then a length of 4,294,967,280, which would be -16 if read as
    // signed.
    seeds.Add("oversized", std::string("\x00\x03", 2) + Length(go) + std::string("\xFF\xFF\xFF\xF0", 4) + go);
    // The stream opens with the text of the address, neither an END byte nor a length prefix.
    seeds.Add("no-leading-end", std::string("\x00\x04", 2) + go + "\xC0");
}
