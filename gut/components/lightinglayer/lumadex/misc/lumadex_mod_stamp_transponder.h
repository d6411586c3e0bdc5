#pragma once

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_transponder.h"
#include "system/qorlib/globals.h"

namespace Lumadex {

// Hears the changes of a body array, on the thread that applies them, and
// marks the resolved cache T's entries of the changed bodies stale.
template <class T>
class ModStampTransponder : public Comm::TransponderObjectChange_Base {
public:
    // The array must be there: the show's array pointers are set first.
    explicit ModStampTransponder(Comm::ArrayRef const& array) : TransponderObjectChange_Base(Connectable(array)) {}

    void processChanges(Comm::ObjectMap const& changes) override { T::SetModified(changes); }

private:
    static Comm::Array* Connectable(Comm::ArrayRef const& array)
    {
        Trap(!array);
        return array.get();
    }
};

} // namespace Lumadex
