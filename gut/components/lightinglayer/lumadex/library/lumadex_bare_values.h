#pragma once

// Hand-written stored forms that hold values bare: each value in the form
// its registration writes, without the member tags or attributes of the
// registry's class forms.

#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/xtti/xtti.h"

namespace Lumadex {

template <class T>
xtti::type_reg const& BareType()
{
    return xtti::TypeReg(get_type_code(static_cast<T const*>(nullptr)));
}

template <class T>
void SaveBare(qor::ostream& s, T const& value)
{
    BareType<T>().save(s, &value, BareType<T>());
}

// False once the stream has failed.
template <class T>
bool LoadBare(qor::istream& s, T& value)
{
    BareType<T>().load(s, &value, BareType<T>());
    return s.igood();
}

template <class T>
void SaveBareText(qor::file_ostream& s, T const& value)
{
    BareType<T>().save_text(s, &value, BareType<T>());
}

template <class T>
bool LoadBareText(qor::file_istream& s, T& value)
{
    BareType<T>().load_text(s, &value, BareType<T>());
    return s.igood();
}

} // namespace Lumadex
