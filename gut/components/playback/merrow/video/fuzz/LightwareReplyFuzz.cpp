// The Lightware driver's reading of any bytes from its router: reports of
// its own outputs only, of inputs and mutes, and queries asked for.

#include "playback/merrow/video/lightware_engine.h"
#include "playback/merrow/video/video_reply.h"

#include "lightinglayer/lumadex/library/lumadex_video_id.h"
#include "testsupport/fuzz/FuzzTarget.h"

namespace {

QString const address = QStringLiteral("10.9.9.1");

// Built on the first call and never deleted, so whatever one input leaves in the driver is still
// there when the next one arrives.
pb::Video::Lightware& Lw()
{
    // Its thread stopped: the target only reads.
    static pb::Video::Lightware* const lw = [] {
        auto* made =
            new pb::Video::Lightware(Lumadex::VideoId::ParseOut(Lumadex::VideoId::LightwareEthernetStr, address, {}));
        made->Finish();
        return made;
    }();
    return *lw;
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("lists", "(ALL 03 01 02)\r\n(MUT 1 0 x 1 1)\r\n");
    seeds.Add("answers", "(0MT05)\r\n(O02 IM07)\r\n(O00 I01)\n(LPR01)\n(O17 I01)");
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    // The address is the one the driver was made with, so the bytes come as if from its own
    // router.
    Lw().ReadData(address, bytes);
    Lw().ApplyExternal();

    using Answer = pb::Video::Lightware::Answer;
    // Splitting at the line feed leaves a carriage return at the end of the line, and ParseAnswer
    // has to cope with it.
    pb::Video::ReplyLines lines(bytes, '\n');
    std::string_view line;
    while (lines.Next(line)) {
        // The same line is read for three router sizes: a report for output 6 is wrong with 4
        // ports and right with 9 or 16. A Query names no output to check, so it is exempt below.
        for (unsigned int const ports : {4u, 9u, 16u}) {
            std::size_t reports = 0;
            pb::Video::Lightware::ParseAnswer(line, ports, [&](Answer const& answer) {
                ++reports;
                testsupport::fuzz::Check(answer.kind == Answer::Query || answer.output < ports,
                                         "only the router's own outputs");
            });
            testsupport::fuzz::Check(reports <= ports + 1, "at most one report an output, or two of one answer");
        }
    }
    return 0;
}
