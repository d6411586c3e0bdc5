// The MatrixPro driver's reading of any bytes from its router: status lines
// matched field by field, anything else passed over.

#include "playback/merrow/video/matrixpro_engine.h"
#include "playback/merrow/video/video_reply.h"

#include "lightinglayer/lumadex/library/lumadex_video_id.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <string>

namespace {

QString const address = QStringLiteral("10.9.9.1");
constexpr char Format[] = "Out[%d]: Video %d, PVideo %d, VRouted %3s, RGBMute %3s";

pb::Video::MatrixPro& Pro()
{
    // Its thread stopped: the target only reads.
    static pb::Video::MatrixPro* const pro = [] {
        auto* made =
            new pb::Video::MatrixPro(Lumadex::VideoId::ParseOut(Lumadex::VideoId::MatrixProEthernetStr, address, {}));
        made->Finish();
        return made;
    }();
    return *pro;
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add(
        "status",
        "Out[5]: Video 3, PVideo 3, VRouted YES, RGBMute ON\rOut[1]: Video 0, PVideo 0, VRouted NO , RGBMute OFF\r");
    seeds.Add("outside", "Out[0]: Video 9, PVideo 9, VRouted YES, RGBMute ON\rOut[-7]: Video 1\r");
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    Pro().ReadData(address, bytes);
    Pro().ApplyExternal();

    pb::Video::ReplyLines lines(bytes, '\r');
    std::string_view line;
    while (lines.Next(line)) {
        long long numbers[3] = {};
        std::string_view words[2];
        if (!pb::Video::ScanLine(line, Format, numbers, words))
            continue;
        // What was read, written back in the format, is read alike; built
        // from the views, as a word may hold a NUL that "%s" would end at.
        std::string const again = "Out[" + std::to_string(numbers[0]) + "]: Video " + std::to_string(numbers[1]) +
                                  ", PVideo " + std::to_string(numbers[2]) + ", VRouted " + std::string(words[0]) +
                                  ", RGBMute " + std::string(words[1]);
        long long reread[3] = {};
        std::string_view rewords[2];
        testsupport::fuzz::Check(pb::Video::ScanLine(again, Format, reread, rewords), "a written status line reads");
        for (int n = 0; n < 3; ++n)
            testsupport::fuzz::Check(reread[n] == numbers[n], "the numbers read back");
        for (int w = 0; w < 2; ++w) {
            testsupport::fuzz::Check(rewords[w] == words[w], "the words read back");
            testsupport::fuzz::Check(!words[w].empty() && words[w].size() <= 3, "words of one to three bytes");
        }
    }
    return 0;
}
