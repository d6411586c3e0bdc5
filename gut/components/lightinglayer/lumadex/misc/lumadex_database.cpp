/*
 * Keeps the current show database for the whole process, with a counter that Set and Clean both
 * raise, so a caller can notice that a remembered pointer is out of date. Get throws while no
 * database is set; IsSet asks without throwing.
 */
#include "lightinglayer/lumadex/misc/lumadex_database.h"

#include "system/qorlib/exception.h"

#include <atomic>

namespace Lumadex {

namespace {

qor::counted_ref<Comm::Database>& Current()
{
    // Built on first use, so static initialisers elsewhere can already call in.
    static qor::counted_ref<Comm::Database> current;
    return current;
}

std::atomic<std::uint64_t> generation{0};

} // namespace

Comm::Database* Database::Get()
{
    Comm::Database* database = Current().get();
    if (!database)
        throw qor::invalid(L"show database not set");
    return database;
}

void Database::Set(qor::counted_ref<Comm::Database> const& database)
{
    Current() = database;
    // Raised after the assignment: a thread that reads the new count with acquire order also sees
    // the new reference.
    generation.fetch_add(1, std::memory_order_release);
}

bool Database::IsSet()
{
    return Current().bool_isvalid();
}

void Database::Clean()
{
    Current() = nullptr;
    generation.fetch_add(1, std::memory_order_release);
}

std::uint64_t Database::Generation()
{
    return generation.load(std::memory_order_acquire);
}

Os::Log::Context* LumadexLogContext()
{
    static Os::Log::Context context("Lumadex", Os::Log::All);
    return &context;
}

Os::Log::Context* DatabaseLogContext()
{
    static Os::Log::Context context("Database", *LumadexLogContext(), Os::Log::AllButDebug);
    return &context;
}

} // namespace Lumadex
