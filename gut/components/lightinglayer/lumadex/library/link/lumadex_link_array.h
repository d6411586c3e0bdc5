#pragma once

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"

namespace Lumadex {

// The links, array 44. A server that initialises it files it in the link
// directory; the whole array is kept in one file.
class LinkArray : public Comm::Array {
public:
    LinkArray(Comm::SchemaRef const& schema, Comm::Database& database) : Comm::Array(schema, database) {}

    // Array 44 of the current show, empty when it has none. Throws without a
    // current show.
    static Comm::ArrayRef Get();
    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
};

// The directory of the links, object 16 of the directories array.
class LinkDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 1341;

    LinkDirectory();

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    static qor::gstring const& GetUserName();

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::LinkDirectory);
