#pragma once

// The places where a crash trial kills a server, to see what a crash there
// leaves on disk. A build with GUT_CRASH_POINTS (the test builds) kills the
// process with SIGKILL at the arrival that the environment names once,
// GUT_CRASH_POINT=<name>:<count>, read at the first arrival at any point;
// in any other build COMM_CRASH_POINT is nothing.
//
// A test that must hold a server inside a window names a point and a file,
// GUT_PAUSE_POINT=<name>:<file>: the first arrival there writes the file and
// waits while it is there, at most 30 s.
//
// A test that must make one step fail names a point and a file,
// GUT_FAIL_POINT=<name>:<file>: an arrival at a point that can fail while the
// file is there removes it and fails, so each file the test makes fails one.

namespace Comm {

enum class CrashPoint {
    // A file's temporary written whole and on the device, not yet renamed
    // into place: an object file, a journal, a version file, an array file.
    TemporaryWritten,
    // A commit's object files written, its version file not yet.
    BeforeVersion,
    // A commit on disk, its Update not yet sent to the backups.
    BeforeUpdate,
    // Part of a black-box record in its file, the rest not yet.
    InsideRecord,
    // A backup's copy of the active server's store begun, an object written.
    InsideSync,
    // A commit's record of the pass journal synced, the commit not yet answered.
    BeforeAnswer,
    // An array's objects read from its store, not yet taken by the array.
    ArrayFill,
    // An Update about to go to one backup; a failure there is one that did
    // not reach it.
    UpdateSend,
};

// The point's name in GUT_CRASH_POINT; null for a value that names none.
char const* CrashPointName(CrashPoint point);
// Whether this build has the points; trials that need them skip without.
bool CrashPointsBuilt();

#ifdef GUT_CRASH_POINTS
void ReachCrashPoint(CrashPoint point);
// Reaches the point, then answers whether the step there fails.
bool FailsAtCrashPoint(CrashPoint point);
#define COMM_CRASH_POINT(point) ::Comm::ReachCrashPoint(::Comm::CrashPoint::point)
#define COMM_FAIL_POINT(point) ::Comm::FailsAtCrashPoint(::Comm::CrashPoint::point)
#else
#define COMM_CRASH_POINT(point) static_cast<void>(0)
#define COMM_FAIL_POINT(point) false
#endif

} // namespace Comm
