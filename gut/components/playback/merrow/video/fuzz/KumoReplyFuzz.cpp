// The Kumo driver's reading of any status answer: destinations of its
// records only, each report after a destination piece of its own.

#include "playback/merrow/video/kumo_engine.h"

#include "testsupport/fuzz/FuzzTarget.h"

#include <string>

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("status", R"({"name":"eParamID_XPT_Destination3_Status","value":"7"})");
    seeds.Add("markers", R"({"name":"eParamID_XPT_Destination3_Status","paramid":"x","value":"7"},)"
                         R"({"name":"eParamID_XPT_Destination40_Status","value":"1"},"value":"2")");
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const answer(reinterpret_cast<char const*>(data), size);
    std::size_t reports = 0;
    pb::Video::Kumo::ParseStatus(answer, QStringLiteral("10.9.9.1"), [&](unsigned int destination, unsigned int) {
        ++reports;
        testsupport::fuzz::Check(destination < pb::Video::Kumo::MaxPorts, "only the records' destinations");
    });
    // A report needs a piece of its own with the value marker.
    std::size_t markers = 0;
    for (std::size_t at = answer.find("\"value\":\""); at != std::string_view::npos;
         at = answer.find("\"value\":\"", at + 1))
        ++markers;
    testsupport::fuzz::Check(reports <= markers, "no report without a value");
    return 0;
}
