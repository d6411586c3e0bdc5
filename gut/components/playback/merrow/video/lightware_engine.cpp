/*
 * Turns playback values into braced router commands and the router's answers back into external
 * values. Refresh compares each value with the last one sent and writes only the changes;
 * ParseAnswer breaks an answer line into reports, which ReadData applies. A state query is not
 * sent where the need arises: the code raises m_query, and the next KeepTimeout sends one query
 * however often it was raised. The last inputs and mutes are atomic because Refresh stores them
 * without m_slotLock, while ReadData reads them under it.
 */
#include "playback/merrow/video/lightware_engine.h"

#include "playback/merrow/playparam.h"
#include "playback/merrow/video/video_log.h"
#include "playback/merrow/video/video_qthread.h"
#include "playback/merrow/video/video_reply.h"

#include <cstdio>
#include <string>

namespace pb::Video {

Os::Log::Context const& LightwareLogContext()
{
    // Built on the first call, so the parent context exists before this one whatever the order of
    // static initialisation.
    static Os::Log::Context context("Lightware", VideoLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace {

#define LW_LOG(severity, message) OS_LOG(LightwareLogContext(), (severity), message)

constexpr char StateQuery[] = "{VC}{VM}\n";
// The longest command: a ten-digit input on a two-digit output, braced.
constexpr std::size_t LongestCommand = 24;

} // namespace

Lightware::Lightware(QString const& id) : RouterDriver(id, LightwareThread::Get(), "Lightware", LightwareLogContext())
{
    // Abort and Disconnected stay unbound: this driver neither emits the one nor overrides the
    // other.
    Bind(BindWrite | BindConnected | BindKeepTimeout | BindRead);
    // A count outside the list becomes 16. All of them stay below MaxPorts, the size of the arrays
    // that outputs index.
    m_ports = OutportsOf(m_properties, {4, 6, 8, 9, 12}, 16);
    LW_LOG(Os::Log::Information, "Lightware creation with ports " << m_ports);
}

Lightware::~Lightware()
{
    // Needed here and not only in the base: the slots use members of this class, which are gone
    // when ~RouterDriver runs.
    Unbind();
}

void Lightware::Refresh()
{
    std::size_t used = 0;
    // The newline has room because append keeps LongestCommand bytes free before it writes.
    auto flush = [&] {
        m_batch[used++] = '\n';
        Send(m_batch.data(), used);
        used = 0;
    };
    // Flushes before a command could be cut short, so none is split over two lines. A format with
    // one number ignores the spare argument.
    auto append = [&](char const* format, unsigned int first, unsigned int second) {
        if (used + LongestCommand >= m_batch.size())
            flush();
        used += static_cast<std::size_t>(
            std::snprintf(m_batch.data() + used, m_batch.size() - used, format, first, second));
    };
    // AddFixture changes m_fixtures under the write key, so a patch waits until the frame is done.
    Os::ReadKey hold(m_lock);
    ForEachParam(m_ports, [&](unsigned int output, PlayParam const& param) {
        std::uint32_t const v = param.m_totalVal;
        switch (param.Config().m_funcId) {
        case InputFunc:
            // Stores and compares in one step: input 5 on output 0 gives {05@01}, and the same
            // value in the next frame gives nothing.
            if (m_lastInput[output].exchange(v, std::memory_order_relaxed) != v)
                append("{%02u@%02u}", v, output + 1);
            break;
        case MuteFunc:
            // For output 2, nonzero sends {#03} and zero sends {+03}. The last values start at 0,
            // so a first value of 0 sends nothing.
            if (m_lastMute[output].exchange(v, std::memory_order_relaxed) != v)
                append(v ? "{#%02u}" : "{+%02u}", output + 1, 0);
            break;
        case PresetFunc:
            // One last value serves the whole router, not one per output. It is stored for 0 too,
            // so 5, 0, 5 sends {%05} twice.
            if (v == m_lastPreset)
                break;
            m_lastPreset = v;
            // Preset 0 recalls nothing.
            if (v)
                append("{%%%02u}", v, 0);
            break;
        default:
            break;
        }
    });
    if (used)
        flush();
}

// An id that does not parse neither records the fixture nor asks for the state. The result is the
// number of fixtures after the call.
int Lightware::AddFixture(std::uint32_t fixture, QString const& id)
{
    Os::WriteKey hold(m_lock);
    Lumadex::VideoId::Properties properties;
    int offset = 0;
    // Not checked against the outputs: the frame and the answers pass over
    // an output the router does not have.
    if (ReadFixture(id, properties, offset)) {
        m_query.store(true, std::memory_order_relaxed);
        m_fixtures[fixture] = Payload{nullptr, offset};
    }
    return static_cast<int>(m_fixtures.size());
}

void Lightware::KeepTimeout()
{
    SlotHold slot(m_slotLock);
    // Tests and clears the flag in one step, so a request raised during the send is kept for the
    // next tick.
    if (m_query.exchange(false, std::memory_order_relaxed))
        Send(StateQuery, sizeof StateQuery - 1);
}

void Lightware::Connected()
{
    SlotHold slot(m_slotLock);
    m_query.store(true, std::memory_order_relaxed);
    LW_LOG(Os::Log::Information, "Lightware Connected() to " << Narrow(m_address).constData());
}

void Lightware::ParseAnswer(std::string_view line, unsigned int ports, std::function<void(Answer const&)> const& report)
{
    // Nothing is read from such a line; it only causes a state query.
    if (line.find("(LPR") != std::string_view::npos) {
        report(Answer{Answer::Query, 0, 0});
        return;
    }
    bool const all = line.find("(ALL") != std::string_view::npos;
    if (all || line.find("(MUT") != std::string_view::npos) {
        // The fields after the first, split at every blank and closing
        // parenthesis; one that is no number still takes its output.
        Answer::Kind const kind = all ? Answer::Input : Answer::Mute;
        auto isSplit = [](char c) { return c == ' ' || c == ')'; };
        std::size_t at = 0;
        // (ALL 05 00 12) reports input 5 on output 0, input 0 on output 1 and input 12 on output
        // 2.
        while (at < line.size() && !isSplit(line[at]))
            ++at;
        unsigned int output = 0;
        // The bound on output keeps a longer list from reporting an output the router does not
        // have.
        while (at < line.size() && output < ports) {
            std::size_t const start = ++at;
            while (at < line.size() && !isSplit(line[at]))
                ++at;
            unsigned int value = 0;
            if (ParseUnsigned(line.substr(start, at - start), value))
                report(Answer{kind, output, value});
            ++output;
        }
        return;
    }
    long long numbers[2] = {};
    if (ScanLine(line, "(O%d I%d", numbers, nullptr)) {
        // (O3 I7) is input 7 on output 2. An output of 0 wraps to the largest unsigned value and
        // fails the range check.
        auto const output = static_cast<unsigned int>(numbers[0] - 1);
        if (output < ports)
            report(Answer{Answer::Input, output, static_cast<unsigned int>(numbers[1])});
    } else if (ScanLine(line, "(O%d IM%d", numbers, nullptr)) {
        // (O3 IM7) is input 7 on output 2 and a mute of that output, hence two reports.
        auto const output = static_cast<unsigned int>(numbers[0] - 1);
        if (output < ports) {
            report(Answer{Answer::Input, output, static_cast<unsigned int>(numbers[1])});
            report(Answer{Answer::Mute, output, 1});
        }
    } else if (ScanLine(line, "(%dMT%d", numbers, nullptr)) {
        // The output comes second here: (1MT3) is mute 1 on output 2. The state is then queried as
        // well.
        auto const output = static_cast<unsigned int>(numbers[1] - 1);
        if (output < ports) {
            report(Answer{Answer::Mute, output, static_cast<unsigned int>(numbers[0])});
            report(Answer{Answer::Query, 0, 0});
        }
    }
}

void Lightware::ReadData(QString const& address, QByteArray const& bytes)
{
    SlotHold slot(m_slotLock);
    // The thread's signal goes to each bound driver, so data of other routers is dropped here.
    if (address != m_address)
        return;
    auto const report = [this](Answer const& answer) {
        switch (answer.kind) {
        case Answer::Query:
            m_query.store(true, std::memory_order_relaxed);
            break;
        case Answer::Input:
            // The last argument is true when the router reports something other than the value
            // last sent.
            SetExternal(InputFunc, answer.output, answer.value,
                        answer.value != m_lastInput[answer.output].load(std::memory_order_relaxed));
            break;
        case Answer::Mute:
            SetExternal(MuteFunc, answer.output, answer.value,
                        answer.value != m_lastMute[answer.output].load(std::memory_order_relaxed));
            break;
        }
    };
    ReplyLines lines(bytes, '\n');
    std::string_view line;
    while (lines.Next(line)) {
        LW_LOG(Os::Log::Debug, "Lightware ReadData " << std::string(line).c_str());
        ParseAnswer(line, m_ports, report);
    }
}

} // namespace pb::Video
