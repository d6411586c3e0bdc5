/*
 * Resolves function and unit ids against the current show's database and builds the texts of the
 * errors thrown for them. The two throwing lookups share one template, which tells a missing array
 * from a missing object. The name lookup falls back to the number instead, so that it can serve
 * inside an error text.
 */
#include "lightinglayer/lumadex/library/lumadex_meta_lookup.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "system/comm/database/comm_database.h"
#include "system/qorlib/exception.h"

namespace Lumadex {

namespace {

template <class T>
Comm::ConstObjectRef<T> MetaObject(unsigned int arrayId, unsigned int id, wchar_t const* what)
{
    Comm::ArrayRef const array = Database::Get()->GetArray(arrayId);
    if (!array)
        throw qor::runtime(MetaErrorText(L"%1 array not found", {what}));
    Comm::ConstObjectRef<T> const object(array->GetObject(id, throw_on));
    if (!object)
        throw qor::runtime(MetaErrorText(L"%1 %2 not found", {what, qor::gstring(std::to_wstring(id))}));
    return object;
}

} // namespace

Comm::ConstObjectRef<Function> MetaFunction(unsigned int funcId)
{
    return MetaObject<Function>(Function::ArrayId, funcId, L"Function");
}

Comm::ConstObjectRef<Unit> MetaUnit(unsigned int unitId)
{
    return MetaObject<Unit>(Unit::ArrayId, unitId, L"Unit");
}

qor::gstring MetaFunctionName(unsigned int funcId)
{
    // Without a current show the database is not touched, and function 29 is named by the text 29.
    if (Database::IsSet()) {
        Comm::ConstObjectRef<Function> const function =
            FindObject<Function>(Database::Get()->GetArray(Function::ArrayId).get(), funcId);
        if (function)
            return function->name;
    }
    return qor::gstring(std::to_wstring(funcId));
}

qor::gstring MetaErrorText(wchar_t const* text, std::initializer_list<qor::gstring> args)
{
    qor::text_base<wchar_t> message(text);
    // Each % fills the next placeholder, so the arguments stand in the order %1, %2.
    for (qor::gstring const& arg : args)
        message % qor::text_base<wchar_t>(arg.c_str());
    return qor::gstring(message.c_str());
}

} // namespace Lumadex
