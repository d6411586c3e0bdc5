#pragma once

#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"

namespace Lumadex {

// The show's users. Interim: the lookup by name, until the built-in
// accounts and the logins come.
class ShowUserArray : public Comm::Array {
public:
    static constexpr unsigned int ArrayId = 9;
    static constexpr unsigned int NoUser = 0xFFFFFFFF;

    ShowUserArray(Comm::SchemaRef const& schema, Comm::Database& database) : Comm::Array(schema, database) {}

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // Array 9 of the current show, when there is one and it is of this class.
    static qor::counted_ref<ShowUserArray> GetArray();

    // The lowest id of a user out of the attic named exactly so; NoUser
    // for none.
    unsigned int GetUserId(qor::gstring const& name);
};

} // namespace Lumadex
