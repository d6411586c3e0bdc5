/*
 * Lets a test stop, kill or fail the process at a named step, steered by three environment
 * variables. Each variable is parsed once into a static holding a point index, and an arriving
 * thread compares its own index with it. A pause comes before a kill, and a kill before a failure.
 * Without GUT_CRASH_POINTS only the name lookup and a CrashPointsBuilt that answers false remain.
 */
#include "system/comm/object/comm_crash_point.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
    case CrashPoint::ArrayFill:
        return "array-fill";
    case CrashPoint::UpdateSend:
        return "update-send";
    }
    // Reached only by a value outside the enumeration. With no default case, a compiler can warn
    // when a new point has no name.
    return nullptr;
}

#ifdef GUT_CRASH_POINTS

bool CrashPointsBuilt()
{
    return true;
}

namespace {

// The order must be that of the enumerators: NamedPoint returns an index into this table, and the
// arrival functions compare it with the enumerator's own value.
constexpr CrashPoint all_points[] = {CrashPoint::TemporaryWritten, CrashPoint::BeforeVersion, CrashPoint::BeforeUpdate,
                                     CrashPoint::InsideRecord,     CrashPoint::InsideSync,    CrashPoint::BeforeAnswer,
                                     CrashPoint::ArrayFill,        CrashPoint::UpdateSend};
constexpr int point_count = sizeof all_points / sizeof all_points[0];

// The index of the point that "<name>:..." names, -1 for none; `rest` is
// what follows the colon.
int NamedPoint(char const* text, char const*& rest)
{
    char const* const colon = text ? std::strchr(text, ':') : nullptr;
    if (!colon)
        return -1;
    std::string const name(text, colon);
    // For "before-update:3" the name is "before-update", index 2, and rest is "3". It points into
    // the environment's own text, so the callers parse or copy it at once.
    rest = colon + 1;
    for (int i = 0; i < point_count; ++i)
        if (name == CrashPointName(all_points[i]))
            return i;
    return -1;
}

// The armed point and the arrival that kills, from the environment.
struct Arming {
    // No point has the index -1, so a variable that is unset or malformed arms nothing.
    int point = -1;
    unsigned long count = 0;

    Arming()
    {
        char const* rest = nullptr;
        int const named = NamedPoint(std::getenv("GUT_CRASH_POINT"), rest);
        if (named < 0)
            return;
        char* end = nullptr;
        unsigned long const n = std::strtoul(rest, &end, 10);
        // An empty count reads as 0, and "3x" leaves end at the x; both leave the point unarmed.
        if (n == 0 || *end != '\0')
            return;
        point = named;
        count = n;
    }
};

// A point and the file named with it in the environment's variable: where
// the first arrival waits, or where arrivals fail.
struct PointFile {
    int point = -1;
    std::string file;

    explicit PointFile(char const* variable)
    {
        char const* rest = nullptr;
        int const named = NamedPoint(std::getenv(variable), rest);
        if (named < 0 || *rest == '\0')
            return;
        point = named;
        file = rest;
    }
};

std::atomic<unsigned long> g_arrivals[point_count];
std::atomic<bool> g_paused{false};

// The new file tells the test that the point is reached, and deleting it lets the thread go on.
// The wait is at most 3000 polls of 10 ms, 30 s in all; if the file cannot be created there is no
// wait.
void Pause(std::string const& file)
{
    int const fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ::close(fd);
    for (int waited = 0; waited < 3000 && ::access(file.c_str(), F_OK) == 0; ++waited)
        ::usleep(10000);
}

} // namespace

void ReachCrashPoint(CrashPoint point)
{
    // Set up on the first arrival at any point, so later changes to the environment have no
    // effect.
    static Arming const arming;
    static PointFile const pausing("GUT_PAUSE_POINT");
    int const index = static_cast<int>(point);
    // The index is compared first, so that an arrival at another point does not use up the single
    // pause.
    if (index == pausing.point && !g_paused.exchange(true))
        Pause(pausing.file);
    if (index != arming.point)
        return;
    // fetch_add returns the old count, so with a count of 3 the third arrival sees 2 + 1 and
    // kills, even when threads arrive together. SIGKILL cannot be caught, so no destructor or
    // buffer flush runs.
    if (g_arrivals[index].fetch_add(1) + 1 == arming.count)
        ::kill(::getpid(), SIGKILL);
}

bool FailsAtCrashPoint(CrashPoint point)
{
    static PointFile const failing("GUT_FAIL_POINT");
    ReachCrashPoint(point);
    // Only the arrival that removes the file fails.
    return static_cast<int>(point) == failing.point && ::unlink(failing.file.c_str()) == 0;
}

#else

bool CrashPointsBuilt()
{
    return false;
}

#endif

} // namespace Comm
