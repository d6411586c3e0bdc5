// The MatrixPro2 driver's reading of any bytes from its router: crosspoint
// lines of any level read whole, anything else passed over.

#include "playback/merrow/video/matrixpro2_engine.h"
#include "playback/merrow/video/video_reply.h"

#include "lightinglayer/lumadex/library/lumadex_video_id.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <cstdio>

namespace {

QString const address = QStringLiteral("10.9.9.1");

pb::Video::MatrixPro2& Pro2()
{
    // Its thread stopped: the target only reads.
    static pb::Video::MatrixPro2* const pro = [] {
        auto* made = new pb::Video::MatrixPro2(
            Lumadex::VideoId::ParseOut(Lumadex::VideoId::MatrixPro2EthernetStr, address, {{"Outports", "32"}}));
        made->Finish();
        return made;
    }();
    return *pro;
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("crosspoints", "x l1 3 0\nx l2 5 7\nx l1  4  31 \n");
    seeds.Add("outside", "x l1 9 32\nx l1 2 -1\nx l1 6\nping\n\n");
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    Pro2().ReadData(address, bytes);
    Pro2().ApplyExternal();

    pb::Video::ReplyLines lines(bytes, '\n');
    std::string_view line;
    while (lines.Next(line)) {
        long long level = 0;
        long long input = 0;
        long long output = 0;
        if (!pb::Video::MatrixPro2::ParseCrosspoint(line, level, input, output))
            continue;
        // What was read, written back as the router writes it, is read alike.
        char again[96];
        std::snprintf(again, sizeof again, "x l%lld %lld %lld\n", level, input, output);
        long long l = 0;
        long long i = 0;
        long long o = 0;
        testsupport::fuzz::Check(pb::Video::MatrixPro2::ParseCrosspoint(again, l, i, o), "a written crosspoint reads");
        testsupport::fuzz::Check(l == level && i == input && o == output, "the numbers read back");
    }
    return 0;
}
