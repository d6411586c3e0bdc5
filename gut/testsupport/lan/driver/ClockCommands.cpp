#include "testsupport/lan/driver/NodeCommands.h"

#include "zubclock/zubclock_clock.h"

#include "system/os/osclock.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace NodeDriver {

namespace {

// Each driver process plays a machine whose wall clock is off by its own
// amount, so that the nodes agree only through the network clock.
std::atomic<std::int32_t> Skew{0};

class SkewedClock final : public Os::MillisecondSource {
public:
    Os::ClockMs Now() const override
    {
        return Os::WallClock().Now() + static_cast<Os::ClockMs>(static_cast<std::int64_t>(Skew.load()));
    }
};

constinit SkewedClock const skewed_clock;

std::unique_ptr<ZubClock::Clock>& TheClock()
{
    static std::unique_ptr<ZubClock::Clock> clock;
    return clock;
}

} // namespace

// "clock <skew ms>": the network clock on the started framework, over a
// local clock that runs the given milliseconds (signed) off the real one.
// Every time warp is told as "event clock warped network=<ms>".
Answer StartClock(Node& node, Arguments const& arguments)
{
    char* end = nullptr;
    long const skew = arguments.size() == 1 ? std::strtol(arguments[0].c_str(), &end, 10) : 0;
    if (arguments.size() != 1 || *end != '\0' || skew < INT32_MIN || skew > INT32_MAX)
        return Answer::Error("usage: clock <skew ms>");
    std::unique_ptr<ZubClock::Clock>& clock = TheClock();
    if (clock)
        return Answer::Error("the clock runs already");
    Skew.store(static_cast<std::int32_t>(skew));
    ZubClock::Clock::Seams seams;
    seams.localClock = &skewed_clock;
    clock = std::make_unique<ZubClock::Clock>(node.Framework(), seams);
    QObject::connect(clock.get(), &ZubClock::Clock::timeWarped, [&node](Os::TimeMs const& time) {
        node.Say("event clock warped network=" + std::to_string(std::uint32_t(time)));
    });
    if (!clock->Initialize()) {
        clock.reset();
        return Answer::Error("the clock did not start");
    }
    return Time(node, {});
}

// "time": the network time, how far it runs ahead of the real wall clock
// (the skew less the offset, signed), the server and whether it is this node.
Answer Time(Node&, Arguments const&)
{
    std::unique_ptr<ZubClock::Clock> const& clock = TheClock();
    if (!clock)
        return Answer::Error("no clock");
    std::uint32_t const network = clock->GetTime();
    std::int32_t const lead = static_cast<std::int32_t>(static_cast<std::uint32_t>(Skew.load()) - clock->GetOffset());
    Gut::Guid const server = clock->GetServer();
    std::string fields = "network=" + std::to_string(network);
    fields += " lead=" + std::to_string(lead);
    fields += " server=" + (server.IsValid() ? Name(server) : std::string("none"));
    fields += " self=" + std::to_string(clock->IsServer() ? 1 : 0);
    return Answer::Ok(fields);
}

} // namespace NodeDriver
