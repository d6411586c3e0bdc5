#include "system/os/osthreadname.h"

#include "system/os/oscriticalsection.h"
#include "system/qorlib/globals.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace Os {

namespace {

// Exit handlers and late threads may still ask for names after the table is
// destroyed; the flag turns those calls into no-ops.
struct NameTable {
    NameTable() { alive.store(true, std::memory_order_release); }
    ~NameTable() { alive.store(false, std::memory_order_release); }

    std::map<ThreadId, qor::string<wchar_t>> names;
    CriticalSection lock;
    static inline std::atomic<bool> alive{false};
    // Advanced after every change of a recorded name; 0 is never current.
    static inline std::atomic<std::uint64_t> generation{1};
};

// A thread's own narrow name and the generation it was read at. A flag of
// its own, with nothing to destroy, tells calls from later thread-exit code
// that the copy is gone.
struct CallerName {
    ~CallerName() { gone = true; }

    std::uint64_t generation = 0;
    qor::string<char> narrow;
    static inline thread_local bool gone = false;
};

thread_local CallerName callerName;

NameTable* Table()
{
    static NameTable table;
    return NameTable::alive.load(std::memory_order_acquire) ? &table : nullptr;
}

} // namespace

qor::string<wchar_t> ThreadName::Get(ThreadId id)
{
    NameTable* table = Table();
    if (!table)
        return {};
    Key key(table->lock);
    auto found = table->names.find(id);
    if (found != table->names.end())
        return found->second;
    std::wstring const digits = std::to_wstring(id);
    auto pInsert = table->names.emplace(id, qor::string<wchar_t>(digits.c_str()));
    Trap( !pInsert.second );
    return pInsert.first->second;
}

void ThreadName::Set(ThreadId id, qor::string<wchar_t> const& name)
{
    if (name.empty())
        return;
    NameTable* table = Table();
    if (!table)
        return;
    Key key(table->lock);
    table->names[id] = name;
    NameTable::generation.fetch_add(1, std::memory_order_release);
}

void ThreadName::Erase(ThreadId id)
{
    NameTable* table = Table();
    if (!table)
        return;
    Key key(table->lock);
    if (table->names.erase(id) != 0)
        NameTable::generation.fetch_add(1, std::memory_order_release);
}

qor::string<char> ThreadName::GetCallerNarrow()
{
    if (!Table())
        return {};
    if (CallerName::gone)
        return qor::string<char>(Get(Thread::GetId()).c_str());
    // Read before the table: a change that lands in between leaves the copy
    // marked old, so the next call reads again.
    std::uint64_t const current = NameTable::generation.load(std::memory_order_acquire);
    CallerName& own = callerName;
    if (own.generation != current) {
        own.narrow = qor::string<char>(Get(Thread::GetId()).c_str());
        own.generation = current;
    }
    return own.narrow;
}

} // namespace Os
