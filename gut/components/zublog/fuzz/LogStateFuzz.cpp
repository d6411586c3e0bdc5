// A log state from a peer's set request or a node's answer: any bytes. What
// reads as whole writes back to bytes that read as the same state.

#include "zublog/zublog_logstate.h"

#include "testsupport/system/ByteStream.h"
#include "testsupport/fuzz/FuzzTarget.h"

using testsupport::fuzz::Check;
using ZubLog::LogState;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::ByteStream in(std::vector<std::uint8_t>(data, data + size));
    LogState state;
    in >> state;
    if (!in.igood())
        return 0;
    testsupport::ByteStream out;
    out << state;
    Check(out.ogood(), "a state read whole writes");
    testsupport::ByteStream again(out.Bytes());
    LogState reread;
    again >> reread;
    Check(again.igood() && again.Rest().empty() && reread == state, "round trip");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    LogState state;
    state.GetContextTree() = 1;
    state.GetContextTree()["ZubLog"] = 31;
    state.GetContextTree()["ZubLog.ConfigManager"] = 30;
    state.GetContextTree()["ZubNet.Server.Receiver"] = 2;
    state.SetMaxFloodPeriod(40);
    state.SetMaxFloodCount(150);
    testsupport::ByteStream out;
    out << state;
    seeds.Add("state", out.Bytes());
    testsupport::ByteStream empty;
    empty << LogState();
    seeds.Add("default", empty.Bytes());
}
