#pragma once

#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

namespace Library {

// The fixture library's one-of-a-kind objects.
Comm::SchemaRef GetSchema();
// The way into the array; set and released with the show's array pointers.
extern qor::counted_ref<Comm::Array> parray;

} // namespace Library
