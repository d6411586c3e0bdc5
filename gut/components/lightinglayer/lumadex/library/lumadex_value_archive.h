#pragma once

// What the stored forms of unit and function values share: the fixture
// library of the database a stream is written or read for, and text
// elements that stay whole when their writer cannot write the value.

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/os/oslog.h"
#include "system/qorlib/stream.h"
#include "system/xtti/xtti.h"

namespace qor {
template <class T>
class text_base;
} // namespace qor

namespace Lumadex {

// What a stored form may find missing in its stream's database.
inline constexpr char const* NoDatabaseContext = "Database context not found";
inline constexpr char const* NoFunctionArray = "Function array not found";
inline constexpr char const* NoUnitArray = "Unit array not found";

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

// An actual value as archives hold it: every digit it needs, up to ten
// decimal places, rather than as its display rounds it.
void AppendArchived(qor::text_base<wchar_t>& text, int actual);

// A writer's failure, once its element is closed: an Error, and the stream
// fails with it.
void FailSave(qor::file_ostream& s, char const* failure, Os::Log::Context const& context);

// The element of the registered type around `text`. After a failure the
// element holds "?" and is still closed, so that the archive stays whole,
// and the save fails.
void SaveValueElement(qor::file_ostream& s, xtti::type_code code, wchar_t const* text, char const* failure,
                      Os::Log::Context const& context);

} // namespace Lumadex
