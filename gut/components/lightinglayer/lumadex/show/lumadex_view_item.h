#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// A stored view of the user interface, filed by number in the show's view
// directory. The show stores views; it does not read them.
class ViewItem : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 413;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetArrayId() const override { return VIEWITEM_ID_SPACE; }
    // Filed in the view directory, object 9 of the directories array.
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, 9); }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    bool additive = false;

    static xtti::member_map const member_list;
};

// The show's directory of views.
class ViewItemDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 414;

    ViewItemDirectory() : PublicDirectory(VIEWITEM_ID_SPACE, DirectoryId(1, 9), L"View") {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ViewItem);
XTTI_DECLARE(Lumadex::ViewItemDirectory);
