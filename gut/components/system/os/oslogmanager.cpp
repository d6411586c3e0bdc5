#include "system/os/oslogmanager.h"

#include "system/os/osclock.h"
#include "system/os/oslock.h"
#include "system/os/osprocess.h"
#include "system/os/osrwlock.h"
#include "system/os/osthreadname.h"
#include "system/os/syslogwriter.h"
#include "system/qorlib/exception.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

namespace Os::Log {

namespace {

// 0 before the manager exists, 1 while it lives, -1 once it is destroyed.
std::atomic<int> lifeState{0};

char const suppressedFormat[] = "Logging suppressed for instance at %.128s line %u";
char const unsuppressedFormat[] = "Logging unsuppressed for instance at %.128s line %u";

// getpid is a system call, too dear for every line: the id is kept, and a
// forked child takes its own before fork returns in it.
std::atomic<unsigned int> processId{0};

void RefreshProcessId()
{
    processId.store(Process::GetId(), std::memory_order_relaxed);
}

// Decimal, 0x hexadecimal or 0 octal; no digits give 0.
unsigned int ReadSetting(char const* name, unsigned int fallback)
{
    char const* value = std::getenv(name);
    if (!value)
        return fallback;
    return static_cast<unsigned int>(std::strtoul(value, nullptr, 0));
}

char const* BaseName(char const* path)
{
    char const* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Created on first use, not by the manager's constructor: a context
// registers with the manager, which must already exist.
Context const& ManagerLogContext()
{
    static Context context("Manager", LogLogContext(), AllButDebug);
    return context;
}

} // namespace

Manager* Manager::Get()
{
    static Manager manager;
    return &manager;
}

bool Manager::Is()
{
    return lifeState.load(std::memory_order_acquire) != -1;
}

Manager::Manager() : m_writersLock(10), m_clock(&MonotonicClock()), m_processName(Process::GetName().c_str())
{
    RefreshProcessId();
    pthread_atfork(nullptr, nullptr, &RefreshProcessId);
    m_floodPeriod.store(ReadSetting("GUT_LOG_FLOODPERIOD", 40), std::memory_order_relaxed);
    m_floodCount.store(ReadSetting("GUT_LOG_FLOODCOUNT", 150), std::memory_order_relaxed);
    RegisterWriter(qor::counted_ref<Writer>(new SysLogWriter));
    lifeState.store(1, std::memory_order_release);
}

Manager::~Manager()
{
    lifeState.store(-1, std::memory_order_release);
    Key key(m_registryLock);
    for (auto& entry : m_registry)
        entry.second->m_registered.store(false, std::memory_order_release);
    m_registry.clear();
}

bool Manager::RegisterContext(Context& context)
{
    qor::string<char> name = context.GetFullName();
    Key key(m_registryLock);
    bool const inserted = m_registry.emplace(std::move(name), &context).second;
    if (inserted)
        context.m_registered.store(true, std::memory_order_release);
    return inserted;
}

bool Manager::UnregisterContext(qor::string<char> const& fullName)
{
    Key key(m_registryLock);
    auto const it = m_registry.find(fullName);
    if (it == m_registry.end())
        return false;
    it->second->m_registered.store(false, std::memory_order_release);
    m_registry.erase(it);
    return true;
}

Manager::ContextTree Manager::GetContextTree() const
{
    ContextTree tree;
    Key key(m_registryLock);
    for (auto const& entry : m_registry)
        tree[entry.first] = entry.second->GetMask();
    return tree;
}

void Manager::SetContextTree(ContextTree const& node)
{
    // The node's full name comes from its ancestors in the tree it belongs to;
    // unnamed ones (the root) add neither a name nor a dot.
    std::vector<ContextTree const*> named;
    for (ContextTree const* level = &node; level; level = level->parent())
        if (!level->name().empty())
            named.push_back(level);
    qor::string<char> fullName;
    for (auto level = named.rbegin(); level != named.rend(); ++level) {
        if (!fullName.empty())
            fullName += '.';
        fullName += (*level)->name();
    }
    Key key(m_registryLock);
    SetContextTree(node, fullName);
}

void Manager::SetContextTree(ContextTree const& node, qor::string<char>& fullName)
{
    if (!node.name().empty()) {
        auto const it = m_registry.find(fullName);
        if (it != m_registry.end())
            it->second->m_mask.store(node.value(), std::memory_order_relaxed);
    }
    // One buffer that each level appends its name to and cuts back: a copy
    // per level would hold every ancestor's full name at once, which grows
    // with the square of the depth.
    std::size_t const length = fullName.size();
    for (ContextTree const& child : node) {
        if (!child.name().empty()) {
            if (length != 0)
                fullName += '.';
            fullName += child.name();
        }
        SetContextTree(child, fullName);
        fullName.resize(length);
    }
}

bool Manager::RegisterWriter(qor::counted_ref<Writer> const& writer)
{
    if (!writer)
        return false;
    WriteKey key(m_writersLock);
    return m_writers.emplace(writer->GetName(), writer).second;
}

bool Manager::UnregisterWriter(qor::string<char> const& name)
{
    // Dropped after the lock is released: a writer's destructor may log.
    qor::counted_ref<Writer> removed;
    {
        WriteKey key(m_writersLock);
        auto const it = m_writers.find(name);
        if (it == m_writers.end())
            return false;
        removed = std::move(it->second);
        m_writers.erase(it);
    }
    // No line takes the writer now; the calls under way end first.
    removed->WaitForCalls();
    return true;
}

qor::counted_ref<Writer> Manager::GetWriter(qor::string<char> const& name) const
{
    ReadKey key(m_writersLock);
    auto const it = m_writers.find(name);
    return it == m_writers.end() ? qor::counted_ref<Writer>() : it->second;
}

bool Manager::EnableWriter(qor::string<char> const& name)
{
    ReadKey key(m_writersLock);
    auto const it = m_writers.find(name);
    if (it == m_writers.end())
        return false;
    it->second->Enable();
    return true;
}

bool Manager::DisableWriter(qor::string<char> const& name)
{
    ReadKey key(m_writersLock);
    auto const it = m_writers.find(name);
    if (it == m_writers.end())
        return false;
    it->second->Disable();
    return true;
}

void Manager::SetClock(MillisecondSource const& clock)
{
    m_clock.store(&clock, std::memory_order_release);
}

bool Manager::Log(Context const& context, Severity const& severity, char const* file, char const* function,
                  unsigned int line, void* const (&frames)[Thread::MaxFrames], unsigned int frameCount,
                  char const* text, unsigned int length)
{
    if (!Admit(file, line))
        return true;
    return LogAdmitted(context, severity, file, function, line, frames, frameCount, text, length);
}

bool Manager::LogAdmitted(Context const& context, Severity const& severity, char const* file, char const* function,
                          unsigned int line, void* const (&frames)[Thread::MaxFrames], unsigned int frameCount,
                          char const* text, unsigned int length)
{
    return WriteLine(Keep(frames, frameCount), context, severity, BaseName(file), function, line, text, length);
}

bool Manager::Admit(char const* file, unsigned int line)
{
    char const* const base = BaseName(file);
    ClockMs const now = m_clock.load(std::memory_order_acquire)->Now();
    Source const source(base, line);
    std::uint64_t const period = GetMaxFloodPeriod();
    std::uint64_t const limit = GetMaxFloodCount();
    Notice notice;
    bool pass = false;
    {
        Key key(m_stateLock);
        auto const [it, isNew] = m_sources.try_emplace(source);
        State& state = it->second;
        ++state.count;
        std::uint64_t const previous = state.last;
        state.last = now;
        state.sequence = m_sequence.load(std::memory_order_relaxed);

        // A new source starts a run whatever the clock reads.
        if (isNew || now - previous > period) {
            if (state.burst > limit)
                notice = {unsuppressedFormat, m_sequence.fetch_add(1, std::memory_order_relaxed)};
            state.burst = 0;
            pass = true;
        } else if (state.burst <= limit) {
            // Counting stops once the source is suppressed.
            ++state.burst;
            pass = state.burst <= limit;
            if (!pass)
                notice = {suppressedFormat, m_sequence.fetch_add(1, std::memory_order_relaxed)};
        }
    }
    // Written after the state lock is released: the writers may log, which
    // takes the state lock again on this or another thread.
    if (notice.format)
        WriteNotice(notice, base, line);
    return pass;
}

unsigned int Manager::Keep(void* const (&frames)[Thread::MaxFrames], unsigned int frameCount)
{
    // The number is taken under the lock that guards the call stacks, so that
    // the numbers ascend along their ring and each stack is kept under the
    // number its line is written with.
    Key key(m_stateLock);
    unsigned int const sequence = m_sequence.fetch_add(1, std::memory_order_relaxed);
    m_stacks.Store(sequence, frames, frameCount, GetMaxCallStacks());
    return sequence;
}

void Manager::WriteNotice(Notice const& notice, char const* file, unsigned int line)
{
    char text[192];
    int const length = std::snprintf(text, sizeof text, notice.format, file, line);
    // Notices have always named "UpdateState" as their function, which
    // readers of the log may filter on.
    WriteLine(notice.sequence, ManagerLogContext(), Information, BaseName(__FILE__), "UpdateState", __LINE__, text,
              static_cast<unsigned int>(std::max(length, 0)));
}

bool Manager::WriteLog(Context const& context, Severity const& severity, char const* file, char const* function,
                       unsigned int line, char const* text, unsigned int length)
{
    return WriteLine(m_sequence.fetch_add(1, std::memory_order_relaxed), context, severity, file, function, line, text,
                     length);
}

bool Manager::WriteLine(unsigned int sequence, Context const& context, Severity const& severity, char const* file,
                        char const* function, unsigned int line, char const* text, unsigned int length)
{
    unsigned int const pid = processId.load(std::memory_order_relaxed);
    ThreadId const threadId = Thread::GetId();
    qor::string<char> const threadName = ThreadName::GetCallerNarrow();

    // Taken under the registry lock, called without it: a writer's own locks
    // (a socket's, a file's) are never taken under the registry's, and a
    // registration never waits behind a line on its way out. Each is held
    // and its call counted, so that UnregisterWriter can wait for it.
    constexpr std::size_t inlineWriters = 8;
    qor::counted_ref<Writer> held[inlineWriters];
    std::vector<qor::counted_ref<Writer>> more;
    std::size_t count = 0;
    {
        ReadKey key(m_writersLock);
        for (auto const& [name, writer] : m_writers) {
            if (!writer->IsEnabled())
                continue;
            if (count < inlineWriters)
                held[count] = writer;
            else
                more.push_back(writer);
            writer->AddCall();
            ++count;
        }
    }

    bool written = false;
    for (std::size_t i = 0; i < count; ++i) {
        qor::counted_ref<Writer> const& ref = i < inlineWriters ? held[i] : more[i - inlineWriters];
        Writer& writer = *ref;
        Writer::Call const call(writer);
        // Whatever this thread logs inside the writer does not come back to it.
        Writer::Guard const guard(ref);
        try {
            if (writer.WriteLog(sequence, context, severity, pid, m_processName.c_str(), threadId, threadName.c_str(),
                                file, function, line, text, length))
                written = true;
        } catch (qor::exception const& e) {
            OS_LOG(ManagerLogContext(), Error,
                   "caught qor exception " << e.name().c_str() << " from writer " << writer.GetName().c_str());
        } catch (std::exception const& e) {
            OS_LOG(ManagerLogContext(), Error,
                   "caught std exception " << e.what() << " from writer " << writer.GetName().c_str());
        }
    }
    return written;
}

qor::string<char> Manager::GetCallStack(unsigned int sequence) const
{
    Frames found;
    {
        Key key(m_stateLock);
        Frames const* stored = m_stacks.Find(sequence);
        if (!stored)
            return {};
        found = *stored;
    }
    // The first frame is the capture routine itself.
    return Thread::GetCallStackText(found.frames, found.count, 1, 0);
}

void Manager::Stacks::Store(unsigned int sequence, void* const (&frames)[Thread::MaxFrames], unsigned int frameCount,
                            unsigned int limit)
{
    if (m_count != 0 && m_count >= limit) {
        m_oldest = (m_oldest + 1) % m_ring.size();
        --m_count;
    }
    if (m_count == m_ring.size()) {
        // Grows geometrically while the limit allows more; in order, oldest first.
        std::vector<Entry> larger(std::max<std::size_t>(16, 2 * m_ring.size()));
        for (std::size_t i = 0; i < m_count; ++i)
            larger[i] = At(i);
        m_ring.swap(larger);
        m_oldest = 0;
    }
    Entry& entry = m_ring[(m_oldest + m_count) % m_ring.size()];
    ++m_count;
    entry.sequence = sequence;
    entry.frames.count = std::min(frameCount, Thread::MaxFrames);
    std::copy(frames, frames + entry.frames.count, entry.frames.frames);
}

Manager::Frames const* Manager::Stacks::Find(unsigned int sequence) const
{
    if (m_count == 0)
        return nullptr;
    // Distances from the oldest number ascend along the ring, across the wrap
    // of the counter too; a number older than the oldest lies beyond them all.
    unsigned int const base = At(0).sequence;
    unsigned int const wanted = sequence - base;
    std::size_t low = 0, high = m_count;
    while (low < high) {
        std::size_t const middle = low + (high - low) / 2;
        if (At(middle).sequence - base < wanted)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == m_count || At(low).sequence != sequence)
        return nullptr;
    return &At(low).frames;
}

Manager::Source::Source(char const* name, unsigned int lineNumber) : line(lineNumber)
{
    unsigned int i = 0;
    for (; i < FileLength && name[i]; ++i)
        file[i] = name[i];
    for (; i < FileLength; ++i)
        file[i] = 0;
}

bool Manager::Source::operator<(Source const& other) const
{
    if (line != other.line)
        return line < other.line;
    // strncmp compares as unsigned bytes and stops at the first zero.
    return std::strncmp(file, other.file, FileLength) < 0;
}

} // namespace Os::Log
