// The Videohub driver's reading of any bytes from its router: nothing but
// reports of its own outputs, with the lines split as they came.

#include "playback/merrow/video/video_reply.h"
#include "playback/merrow/video/videohub_engine.h"

#include "lightinglayer/lumadex/library/lumadex_video_id.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <string>

namespace {

QString const address = QStringLiteral("10.9.9.1");

// One driver serves the whole run and is never deleted, so its state carries over from input to
// input.
pb::Video::Videohub& Hub()
{
    // Its thread stopped: the target only reads.
    static pb::Video::Videohub* const hub = [] {
        auto* made =
            new pb::Video::Videohub(Lumadex::VideoId::ParseOut(Lumadex::VideoId::VideohubEthernetStr, address, {}));
        made->Finish();
        return made;
    }();
    return *hub;
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("routing", "VIDEO OUTPUT ROUTING:\n0 4\n1 7\n\n");
    seeds.Add("preamble", "PROTOCOL PREAMBLE:\nVersion: 2.7\n\nACK\n\n");
    // No line end closes this seed, and it holds doubled spaces, a negative output, both ends of
    // the int range and a number beyond it.
    seeds.Add("unended", "VIDEO OUTPUT ROUTING:\n 3  7\n-1 2\n2147483647 -2147483648\n99999999999 1");
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    Hub().ReadData(address, bytes);
    Hub().ApplyExternal();

    std::string joined;
    pb::Video::ReplyLines lines(bytes, '\n');
    std::string_view line;
    bool first = true;
    while (lines.Next(line)) {
        testsupport::fuzz::Check(line.find('\n') == std::string_view::npos, "a line holds no line end");
        // The separator goes before each line but the first. For "a\n" to be rebuilt, the splitter
        // must therefore hand out "a" and then an empty line.
        joined += first ? "" : "\n";
        joined += line;
        first = false;
        long long o = 0;
        long long i = 0;
        // The results are long long, so a number too wide for an int would show here: 99999999999
        // must not come back as it stands.
        if (pb::Video::ParseTwoNumbers(line, o, i))
            testsupport::fuzz::Check(o >= -0x80000000LL && o <= 0x7FFFFFFF && i >= -0x80000000LL && i <= 0x7FFFFFFF,
                                     "numbers within an int");
    }
    // Both sides are compared by length, so zero bytes count too and a dropped or doubled line end
    // fails.
    testsupport::fuzz::Check(joined == bytes.toStdString(), "the lines are the bytes");
    return 0;
}
