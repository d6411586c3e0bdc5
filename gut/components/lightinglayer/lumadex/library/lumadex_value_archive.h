#pragma once

// What the stored forms of unit and function values share: the fixture
// library of the database a stream is written or read for, and text
// elements that stay whole when their writer cannot write the value.

#include "system/comm/database/comm_database.h"
#include "system/os/oslog.h"
#include "system/qorlib/stream.h"
#include "system/xtti/xtti.h"

namespace Lumadex {

inline constexpr char const* NoDatabaseContext = "Database context not found";

// Array `id` of the database in the stream's context 0, which the object
// store sets while it writes or reads; empty without either.
inline Comm::ArrayRef StreamArray(qor::StreamContextStore const& s, unsigned int id)
{
    void const* database = s.ReadContext(0);
    return database ? static_cast<Comm::Database const*>(database)->GetArray(id) : Comm::ArrayRef();
}

// The same, naming what is missing in `failure`: NoDatabaseContext, or
// `noArray`.
inline Comm::ArrayRef StreamArray(qor::StreamContextStore const& s, unsigned int id, char const* noArray,
                                  char const*& failure)
{
    if (!s.ReadContext(0)) {
        failure = NoDatabaseContext;
        return {};
    }
    Comm::ArrayRef array = StreamArray(s, id);
    if (!array)
        failure = noArray;
    return array;
}

// The element of the registered type around `text`. After a failure the
// element holds "?" and is still closed, so that the archive stays whole;
// then the failure is logged as an Error and fails the stream.
void SaveValueElement(qor::file_ostream& s, xtti::type_code code, wchar_t const* text, char const* failure,
                      Os::Log::Context const& context);

} // namespace Lumadex
