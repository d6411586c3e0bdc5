#include "os/osthreadname.h"

#include "os/oscriticalsection.h"
#include "qorlib/globals.h"

#include <atomic>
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
};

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
}

void ThreadName::Erase(ThreadId id)
{
    NameTable* table = Table();
    if (!table)
        return;
    Key key(table->lock);
    table->names.erase(id);
}

} // namespace Os
