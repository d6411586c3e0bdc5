#include "lightinglayer/lumadex/programming/lumadex_cue_state_releaser.h"

#include "system/os/oscriticalsection.h"
#include "system/os/osevent.h"
#include "system/os/oslock.h"
#include "system/os/osthread.h"
#include "system/qorlib/thread_safety.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace Lumadex {

namespace {

constexpr int LowestWeight = 19;

class Releaser {
public:
    Releaser() { m_wake.Create(false, nullptr, true); }
    ~Releaser() { Stop(); }
    Releaser(Releaser const&) = delete;
    Releaser& operator=(Releaser const&) = delete;

    void Release(std::vector<CueStateRef>&& states)
    {
        {
            Os::Key const hold(m_lock);
            if (m_pending.empty())
                m_pending = std::move(states);
            else
                for (CueStateRef& state : states)
                    m_pending.push_back(std::move(state));
            if (!m_thread)
                m_thread = std::make_unique<Os::Thread>(&Releaser::Run, this, "CueStateReleaser");
        }
        states.clear();
        m_wake.Set();
    }

    void Stop()
    {
        std::unique_ptr<Os::Thread> thread;
        {
            Os::Key const hold(m_lock);
            m_stopping = true;
            thread = std::move(m_thread);
        }
        m_wake.Set();
        thread.reset();
        std::vector<CueStateRef> left;
        Os::Key const hold(m_lock);
        left.swap(m_pending);
        m_stopping = false;
    }

private:
    static unsigned int Run(void* argument)
    {
        auto* const self = static_cast<Releaser*>(argument);
        // The least weight under the default policy, by the thread's kernel
        // id: sharing a core, the freeing gives way to the thread that drops
        // the states, and catches up when that one waits. Raising a nice
        // value needs no privilege; should it fail, only the weight is lost.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), LowestWeight);
        for (;;) {
            self->m_wake.Wait(Os::Infinite);
            std::vector<CueStateRef> freed;
            bool stopping = false;
            {
                Os::Key const hold(self->m_lock);
                freed.swap(self->m_pending);
                stopping = self->m_stopping;
            }
            freed.clear();
            if (stopping)
                return 0;
        }
    }

    Os::CriticalSection m_lock;
    Os::Event m_wake;
    std::vector<CueStateRef> m_pending GUT_GUARDED_BY(m_lock);
    std::unique_ptr<Os::Thread> m_thread GUT_GUARDED_BY(m_lock);
    bool m_stopping GUT_GUARDED_BY(m_lock) = false;
};

// Made on first use, after the cache's own statics, so that it is stopped
// before they go at exit.
Releaser& TheReleaser()
{
    static Releaser releaser;
    return releaser;
}

} // namespace

void CueStateReleaser::Release(std::vector<CueStateRef>&& states)
{
    if (!states.empty())
        TheReleaser().Release(std::move(states));
}

void CueStateReleaser::Stop()
{
    TheReleaser().Stop();
}

} // namespace Lumadex
