#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"

namespace Comm {
class Server;
}

namespace Lumadex {

// The directory of one of the show's collections, stored as object N of the
// directories array (array 1), N being the collection's directory index.
class PublicDirectory : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 184;

    PublicDirectory(unsigned int contentArray, DirectoryId const& id, wchar_t const* name)
        : directory(contentArray, id, name)
    {}
    ~PublicDirectory() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The class's way into the directories array; set and released with the
    // show's array pointers.
    static qor::counted_ref<Comm::Array> parray;

    Directory directory;

    static xtti::member_map const member_list;
};

// Object `id` of the server's directories array as a collection's
// schema needs it: made by `make` when missing and bound to the server
// where its content array is not valid. False, with an Error in `log`,
// when the array is missing, the object is not a directory or it is not
// stored.
bool EnsurePublicDirectory(Comm::Server& server, unsigned int id, PublicDirectory* (*make)(),
                           Os::Log::Context const& log);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PublicDirectory);
