#include "system/comm/object/comm_crash_point.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace Comm {

char const* CrashPointName(CrashPoint point)
{
    switch (point) {
    case CrashPoint::TemporaryWritten:
        return "temporary-written";
    case CrashPoint::BeforeVersion:
        return "before-version";
    case CrashPoint::BeforeUpdate:
        return "before-update";
    case CrashPoint::InsideRecord:
        return "inside-record";
    case CrashPoint::InsideSync:
        return "inside-sync";
    case CrashPoint::BeforeAnswer:
        return "before-answer";
    }
    return nullptr;
}

#ifdef GUT_CRASH_POINTS

bool CrashPointsBuilt()
{
    return true;
}

namespace {

constexpr CrashPoint all_points[] = {CrashPoint::TemporaryWritten, CrashPoint::BeforeVersion, CrashPoint::BeforeUpdate,
                                     CrashPoint::InsideRecord,     CrashPoint::InsideSync,    CrashPoint::BeforeAnswer};
constexpr int point_count = sizeof all_points / sizeof all_points[0];

// The armed point and the arrival that kills, from the environment.
struct Arming {
    int point = -1;
    unsigned long count = 0;

    Arming()
    {
        char const* const text = std::getenv("GUT_CRASH_POINT");
        char const* const colon = text ? std::strchr(text, ':') : nullptr;
        if (!colon)
            return;
        std::string const name(text, colon);
        char* end = nullptr;
        unsigned long const n = std::strtoul(colon + 1, &end, 10);
        if (n == 0 || *end != '\0')
            return;
        for (int i = 0; i < point_count; ++i)
            if (name == CrashPointName(all_points[i])) {
                point = i;
                count = n;
            }
    }
};

std::atomic<unsigned long> g_arrivals[point_count];

} // namespace

void ReachCrashPoint(CrashPoint point)
{
    static Arming const arming;
    int const index = static_cast<int>(point);
    if (index != arming.point)
        return;
    if (g_arrivals[index].fetch_add(1) + 1 == arming.count)
        ::kill(::getpid(), SIGKILL);
}

#else

bool CrashPointsBuilt()
{
    return false;
}

#endif

} // namespace Comm
