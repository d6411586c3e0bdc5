#pragma once

#include "system/comm/object/comm_object_ref.h"

namespace Lumadex {

// The object of a reference as a T, empty when it is none, keeping the
// reference's copy-on-write flag: a session's own pending object is changed
// in place rather than copied again.
template <class T>
Comm::ObjectRef<T> As(Comm::ObjectRef<Comm::Object> const& ref)
{
    Comm::ObjectRef<T> typed(ref.GetObject());
    typed.SetCopyOnWrite(ref.GetCopyOnWrite());
    return typed;
}

} // namespace Lumadex
