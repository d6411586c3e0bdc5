#include "lightinglayer/lumadex/show/lumadex_function_info.h"

#include "lightinglayer/lumadex/show/lumadex_fixture_library.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/server/comm_server.h"
#include "system/qorlib/thread_safety.h"

namespace Lumadex {

namespace {

// The fixture library seen last and its functions array, replaced together
// when another library is current.
struct LibraryFunctions {
    // Taken before the library server's own locks, which the array's
    // look-up takes under it.
    qor::checked_mutex lock;
    Comm::ServerRef library GUT_GUARDED_BY(lock);
    Comm::ArrayRef functions GUT_GUARDED_BY(lock);
};

LibraryFunctions& Cached()
{
    static LibraryFunctions cached;
    return cached;
}

Comm::ArrayRef LibraryFunctionsArray()
{
    Comm::ServerRef const library = FixtureLibrary::Get();
    LibraryFunctions& cached = Cached();
    qor::checked_lock const hold(cached.lock);
    if (library.get() != cached.library.get()) {
        cached.library = library;
        cached.functions = library ? library->GetArray(Function::ArrayId) : Comm::ArrayRef();
    }
    return cached.functions;
}

} // namespace

FunctionInfo::FunctionInfo(FuncId id) : funcId(id)
{
    auto const value = static_cast<unsigned int>(id);
    if (value == FuncId::BLANK || value == Comm::invalid_object_id)
        return;
    if (Comm::ArrayRef const show = Function::parray) {
        Comm::ConstObjectRef<Function> const found(show->GetObject(value, throw_off));
        if (found) {
            function = found;
            source = Show;
            return;
        }
    }
    Comm::ArrayRef const library = LibraryFunctionsArray();
    if (!library)
        return;
    // Only what the library's array holds already: nothing is loaded.
    Comm::ObjectMap wanted{{value, {}}};
    library->GetCache(wanted);
    Comm::ConstObjectRef<Function> const found(wanted[value]);
    if (found) {
        function = found;
        source = Library;
    }
}

} // namespace Lumadex
