#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QThread;

namespace Os {

// The one way a component owns a Qt thread: named for the kernel (as
// /proc/self/task/*/comm and ps show it) and the system's thread-name table,
// at a nice value of its own, stopped with a wait, and with the hand-off of
// its last work announced to the thread sanitizer. Qt's own thread
// priorities do nothing under Linux's default scheduling policy; a nice
// value does. The value is counted up from the starting thread's, which the
// new thread inherits: lowering a priority needs no privilege, and a process
// started under `nice` keeps its threads below it.
class QtThread {
public:
    // How far below its starter a thread that serves in the background runs.
    static constexpr int BackgroundNice = 5;

    // The kernel keeps the first 15 bytes of the name; the nice value goes
    // up by `niceAbove` (to at most 19).
    QtThread(std::string name, int niceAbove);
    // Stops the thread (see Stop) unless it was let go.
    ~QtThread();
    QtThread(QtThread const&) = delete;
    QtThread& operator=(QtThread const&) = delete;

    // Moves the worker (with its children) to the thread and starts its event
    // loop; `started` runs there first, once the name and nice value are set.
    void Start(QObject* worker, std::function<void()> started = {});
    // From another thread: runs `last` on the thread after the work already
    // queued there, ends the loop and waits for the thread to end. What the
    // thread wrote is then the caller's to read. A loop its work ended
    // already runs no `last`.
    void Stop(std::function<void()> last = {});
    // Ends the loop without waiting (safe from any thread).
    void Quit();
    // Waits up to `ms` for the thread to end; true when it did.
    bool Await(unsigned long ms);
    // Gives up a thread that would not end in time: it deletes itself once
    // its loop ends, and this owner waits no more.
    void LetGo();

    bool IsRunning() const;
    QThread* Get() const { return m_thread; }
    std::string const& Name() const { return m_name; }

private:
    struct Ending;

    std::string const m_name;
    int const m_niceAbove;
    QThread* m_thread;
    // Lives on the thread while it runs: the target of the stop's last call.
    std::unique_ptr<QObject> m_anchor;
    // Shared with the thread's end, which a thread let go cleans up after.
    std::shared_ptr<Ending> m_ending;
};

} // namespace Os
