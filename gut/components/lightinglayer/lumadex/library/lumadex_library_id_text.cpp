// The display texts and readers of the ids that name the library's objects,
// filled into the identifiers' hooks (misc/lumadex_id_text.h) when the library
// loads.

#include "lightinglayer/lumadex/library/lumadex_compound_type.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind_array.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_id_text.h"

namespace Lumadex {

namespace {

// Asks the current database on each call instead of keeping the array, so the texts follow a
// change of database. A current database must exist when this is called.
Comm::ArrayRef CompoundTypes()
{
    return Database::Get()->GetArray(COMPOUND_TYPE_ID_SPACE);
}

// Writes the type, a space and the user number. An unset array and an id without an object both
// end in the missing-item text.
qor::text_base<wchar_t>& FixtureText(qor::text_base<wchar_t>& t, FixId const& id)
{
    Comm::ConstObjectRef<Fixture> const fixture(Fixture::parray ? Fixture::parray->GetObject(id, throw_off)
                                                                : Comm::ObjectRef<Comm::Object>());
    if (!fixture)
        return t.append(LanguageText(text_missing_item));
    t << fixture->typeId << L" " << fixture->userNum;
    // A part of a compound fixture numbered by one number shows that it has
    // parts: "5." rather than "5".
    if (fixture->m_compoundFixId.id != Comm::invalid_object_id && fixture->userNum.count() == 1)
        t << L".";
    return t;
}

// Fills the hooks with functions that fetch their arrays when called, not now. The arrays
// therefore need not exist at load time, and a parray that is set or replaced later is picked up.
bool FillLibraryIdTexts()
{
    NamedIdText<CompoundTypeId>::write = [](qor::text_base<wchar_t>& t,
                                            CompoundTypeId const& id) -> qor::text_base<wchar_t>& {
        // An invalid id is passed on with an empty array, so writing it does not touch the
        // database.
        return AppendName<CompoundType>(t, id.id == Comm::invalid_object_id ? Comm::ArrayRef() : CompoundTypes(), id);
    };
    NamedIdText<CompoundTypeId>::read = [](qor::text_base<wchar_t>& t) {
        return ReadName<CompoundType>(t, CompoundTypes());
    };
    NamedIdText<UserKindId>::write = [](qor::text_base<wchar_t>& t, UserKindId const& id) -> qor::text_base<wchar_t>& {
        // As for compound types, the array is fetched only for a valid id.
        return AppendName<UserKind>(t, id.id == Comm::invalid_object_id ? Comm::ArrayRef() : UserKindArray::Get(), id);
    };
    NamedIdText<UserKindId>::read = [](qor::text_base<wchar_t>& t) {
        return ReadName<UserKind>(t, UserKindArray::Get());
    };
    NamedIdText<UnitId>::write = [](qor::text_base<wchar_t>& t, UnitId const& id) -> qor::text_base<wchar_t>& {
        // The array pointer is a plain static here, so it is passed without testing the id first.
        return AppendName<Unit>(t, Unit::parray, id);
    };
    NamedIdText<UnitId>::read = [](qor::text_base<wchar_t>& t) { return ReadName<Unit>(t, Unit::parray); };
    NamedIdText<FuncId>::write = [](qor::text_base<wchar_t>& t, FuncId const& id) -> qor::text_base<wchar_t>& {
        return AppendName<Function>(t, Function::parray, id);
    };
    NamedIdText<FuncId>::read = [](qor::text_base<wchar_t>& t) { return ReadName<Function>(t, Function::parray); };
    NamedIdText<TypeId>::write = [](qor::text_base<wchar_t>& t, TypeId const& id) -> qor::text_base<wchar_t>& {
        return AppendName<Type>(t, Type::parray, id);
    };
    NamedIdText<TypeId>::read = [](qor::text_base<wchar_t>& t) { return ReadName<Type>(t, Type::parray); };
    // Fixture ids get a writer only; their read hook is not set here.
    NamedIdText<FixId>::write = &FixtureText;
    // The value exists only so that the call can initialise the constant below.
    return true;
}

// Its initialisation runs the fill during static initialisation. Static initialisers in other
// source files may run earlier and cannot count on the hooks.
[[maybe_unused]] bool const libraryIdTextsFilled = FillLibraryIdTexts();

} // namespace

} // namespace Lumadex
