#pragma once

#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/os/oslogwriter.h"
#include "system/os/osrwlock.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/simple_tree.h"
#include "system/qorlib/string.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace Os {
class MillisecondSource;
}

namespace Os::Log {

// The process-wide hub of logging: the registry of contexts by full name,
// flood control per source location, the call stacks of recent lines by
// sequence number, and the writers every line goes to.
class Manager {
public:
    using ContextTree = qor::simple_tree<unsigned short, '.'>;

    // Created on the first call, destroyed by the exit handlers.
    static Manager* Get();
    // False once the manager has been destroyed; true before it exists.
    static bool Is();

    Manager(Manager const&) = delete;
    Manager& operator=(Manager const&) = delete;

    bool RegisterContext(Context& context);
    bool UnregisterContext(qor::string<char> const& fullName);
    ContextTree GetContextTree() const;
    // Sets the masks of the registered contexts the tree names; others keep theirs.
    void SetContextTree(ContextTree const& node);

    bool RegisterWriter(qor::counted_ref<Writer> const& writer);
    bool UnregisterWriter(qor::string<char> const& name);
    qor::counted_ref<Writer> GetWriter(qor::string<char> const& name) const;
    // Only for the calling thread.
    bool EnableWriter(qor::string<char> const& name);
    bool DisableWriter(qor::string<char> const& name);

    // Flood control, then every writer. True when a writer wrote the line or
    // flood control swallowed it.
    bool Log(Context const& context, Severity const& severity, char const* file, char const* function,
             unsigned int line, void* const (&frames)[Thread::MaxFrames], unsigned int frameCount, char const* text,
             unsigned int length);
    // Flood control for one line from a source (the file's base name and the
    // line), with its notices: true when the line may be written.
    bool Admit(char const* file, unsigned int line);
    // Every writer, for a line that Admit let through from the same source.
    bool LogAdmitted(Context const& context, Severity const& severity, char const* file, char const* function,
                     unsigned int line, void* const (&frames)[Thread::MaxFrames], unsigned int frameCount,
                     char const* text, unsigned int length);
    // Straight to the writers under a new sequence number, whatever the masks
    // and the flood state. True when a writer wrote the line.
    bool WriteLog(Context const& context, Severity const& severity, char const* file, char const* function,
                  unsigned int line, char const* text, unsigned int length);
    // The call stack of a written line, empty when no longer remembered.
    qor::string<char> GetCallStack(unsigned int sequence) const;

    unsigned int GetMaxFloodPeriod() const { return m_floodPeriod.load(std::memory_order_relaxed); }
    void SetMaxFloodPeriod(unsigned int ms) { m_floodPeriod.store(ms, std::memory_order_relaxed); }
    unsigned int GetMaxFloodCount() const { return m_floodCount.load(std::memory_order_relaxed); }
    void SetMaxFloodCount(unsigned int count) { m_floodCount.store(count, std::memory_order_relaxed); }
    unsigned int GetMaxCallStacks() const { return m_callStackLimit.load(std::memory_order_relaxed); }
    void SetMaxCallStacks(unsigned int count) { m_callStackLimit.store(count, std::memory_order_relaxed); }

    // The clock flood control measures gaps with: the monotonic clock until a
    // test gives its own, and again once it gives that back.
    void SetClock(MillisecondSource const& clock);

private:
    // A source location: the first 20 characters of the file's base name
    // (zero-padded, not terminated when full) and the line.
    struct Source {
        static constexpr unsigned int FileLength = 20;
        Source(char const* file, unsigned int line);
        bool operator<(Source const& other) const;

        char file[FileLength];
        unsigned int line;
    };

    struct State {
        std::uint32_t count = 0; // lines seen
        std::uint64_t last = 0;  // clock of the most recent line
        std::uint32_t sequence = 0;
        std::uint32_t burst = 0; // lines in a row, each within the period of the one before
    };

    struct Frames {
        void* frames[Thread::MaxFrames];
        unsigned int count = 0;
    };

    // The call stacks of recent lines, a ring of entries oldest first. Lines
    // take their numbers under the state lock as their stacks are stored, so
    // the numbers ascend along the ring (modulo 2^32) and a steady stream of
    // lines reuses the same entries.
    class Stacks {
    public:
        // Drops the oldest entry when `limit` or more are kept, then keeps this one.
        void Store(unsigned int sequence, void* const (&frames)[Thread::MaxFrames], unsigned int frameCount,
                   unsigned int limit);
        Frames const* Find(unsigned int sequence) const;

    private:
        struct Entry {
            unsigned int sequence = 0;
            Frames frames;
        };
        Entry const& At(std::size_t i) const { return m_ring[(m_oldest + i) % m_ring.size()]; }

        std::vector<Entry> m_ring;
        std::size_t m_oldest = 0;
        std::size_t m_count = 0;
    };

    // A notice about a source's flood state, written once the state lock is released.
    struct Notice {
        char const* format = nullptr;
        unsigned int sequence = 0;
    };

    Manager();
    ~Manager();

    // Takes an admitted line's number and keeps its call stack under it.
    unsigned int Keep(void* const (&frames)[Thread::MaxFrames], unsigned int frameCount);
    void WriteNotice(Notice const& notice, char const* file, unsigned int line);
    bool WriteLine(unsigned int sequence, Context const& context, Severity const& severity, char const* file,
                   char const* function, unsigned int line, char const* text, unsigned int length);
    // `fullName` is the node's; it is the same again on return.
    void SetContextTree(ContextTree const& node, qor::string<char>& fullName);

    CriticalSection m_registryLock;
    std::map<qor::string<char>, Context*> m_registry;
    RwLock m_writersLock;
    std::map<qor::string<char>, qor::counted_ref<Writer>> m_writers;
    CriticalSection m_stateLock;
    std::map<Source, State> m_sources;
    Stacks m_stacks;
    std::atomic<unsigned int> m_sequence{0};
    std::atomic<unsigned int> m_floodPeriod{40};
    std::atomic<unsigned int> m_floodCount{150};
    std::atomic<unsigned int> m_callStackLimit{1000};
    std::atomic<MillisecondSource const*> m_clock;
    // The process name as lines carry it, each character cut to its low byte.
    qor::string<char> const m_processName;
};

} // namespace Os::Log
