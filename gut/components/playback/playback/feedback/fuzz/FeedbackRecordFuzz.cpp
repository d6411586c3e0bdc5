// Feedback records in their byte-aligned stream forms, as engines and
// consoles read them from each other: any bytes.

#include "playback/playback/feedback/feedback_data.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/playback/FeedbackRecords.h"
#include "testsupport/system/ByteStream.h"

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The first byte picks the form.
enum Form : std::uint8_t {
    Param,
    Fades,
    Timers,
    Forms
};

template <class T>
Bytes Written(T& value)
{
    testsupport::ByteStream out;
    out << value;
    return out.Bytes();
}

template <class T>
void RoundTrip(Bytes const& bytes)
{
    testsupport::ByteStream in(bytes);
    T value;
    in >> value;
    if (!in.igood())
        return;
    // Booleans read from any non-zero byte, so the form written is compared
    // with itself read once more, and its length with what was read.
    Bytes const first = Written(value);
    testsupport::fuzz::Check(first.empty() || first.size() == in.ReadPosition(), "as long as what was read");
    testsupport::ByteStream again(first);
    T second;
    again >> second;
    testsupport::fuzz::Check(first.empty() || again.igood(), "what was written reads");
    testsupport::fuzz::Check(Written(second) == first, "and writes the same again");
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    testsupport::FeedbackRecords records(3);
    for (unsigned int effects = 0; effects <= 4; ++effects) {
        pb::fb::ParamFeedbackData record = records.Record(effects);
        record.changeFlags = effects == 0 ? 0x001 : effects == 1 ? 0x002 : 0x3FF;
        Bytes bytes{Param};
        Bytes const body = Written(record);
        bytes.insert(bytes.end(), body.begin(), body.end());
        seeds.Add("param-" + std::to_string(effects), bytes);
    }
    pb::fb::ActiveFades fades;
    fades.push_back({1, 2, 3, 4});
    Bytes f{Fades};
    Bytes const fb = Written(fades);
    f.insert(f.end(), fb.begin(), fb.end());
    seeds.Add("fades", f);
    pb::fb::ActiveFxTimers timers;
    timers.push_back({1, 2, 3, 4});
    Bytes t{Timers};
    Bytes const tb = Written(timers);
    t.insert(t.end(), tb.begin(), tb.end());
    seeds.Add("timers", t);
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Bytes const body(data + 1, data + size);
    switch (data[0] % Forms) {
    case Param:
        RoundTrip<pb::fb::ParamFeedbackData>(body);
        break;
    case Fades:
        RoundTrip<pb::fb::ActiveFades>(body);
        break;
    default:
        RoundTrip<pb::fb::ActiveFxTimers>(body);
        break;
    }
    return 0;
}
