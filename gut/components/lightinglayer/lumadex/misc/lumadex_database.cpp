#include "lightinglayer/lumadex/misc/lumadex_database.h"

#include "system/qorlib/exception.h"

namespace Lumadex {

namespace {

qor::counted_ref<Comm::Database>& Current()
{
    static qor::counted_ref<Comm::Database> current;
    return current;
}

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
}

bool Database::IsSet()
{
    return Current().bool_isvalid();
}

void Database::Clean()
{
    Current() = nullptr;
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
