#include "system/os/osprocessend.h"

#include "system/qorlib/thread_safety.h"

#include <QCoreApplication>

#include <sys/syscall.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace Os {

namespace {

struct Ends {
    qor::checked_mutex lock;
    std::vector<std::function<void()>> list GUT_GUARDED_BY(lock);
};

Ends& TheEnds()
{
    // Never destroyed: a Qt core that lives in a static may end after it.
    static Ends* const ends = new Ends;
    return *ends;
}

// The exit runs the exiting thread's thread-local destructors before any
// static one. One of these on the main thread ends the components as the
// program returns from main even when its Qt core lasts to the exit and it
// calls no end itself: a static destructor would end them only after the
// statics that Qt made later on their threads had gone, while those threads
// still used them.
struct EndAtExit {
    ~EndAtExit() { EndProcessComponents(); }
};

thread_local EndAtExit endAtExit;

// Made on the thread that loads the library, which is the main thread for a
// program linked with it; another thread's exit must not end them.
bool const armed = [] {
    if (::syscall(SYS_gettid) == ::getpid())
        static_cast<void>(&endAtExit);
    return true;
}();

} // namespace

void AtProcessEnd(std::function<void()> end)
{
    Ends& ends = TheEnds();
    bool first = false;
    {
        qor::checked_lock hold(ends.lock);
        first = ends.list.empty();
        ends.list.push_back(std::move(end));
    }
    // Once for each filling of the list: the core's destructor forgets its
    // routines as it calls them.
    if (first)
        qAddPostRoutine(&EndProcessComponents);
}

void EndProcessComponents()
{
    Ends& ends = TheEnds();
    std::vector<std::function<void()>> list;
    {
        qor::checked_lock hold(ends.lock);
        list.swap(ends.list);
    }
    // Outside the lock: an end may make or end another component.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)();
}

} // namespace Os
