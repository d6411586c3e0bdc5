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

// How a server's directory of one collection was set up.
enum class DirectorySetUp {
    Ready,
    AddFailed,
    NotADirectory,
    UpdateFailed,
};

// Object `objectId` of the directories array as the server's directory of
// a collection: made by `make` and added when the array lacks it, and bound
// to the database when its directory is not, so that it reaches its items.
DirectorySetUp SetUpPublicDirectory(Comm::Array& directories, unsigned int objectId, Comm::Database const& database,
                                    PublicDirectory* (*make)());

// The text that follows a collection's kind in the Error line of a failed
// set-up (" directory add failed", " directory object is not a directory",
// " directory update failed"); null when the directory is ready.
char const* DirectorySetUpFailure(DirectorySetUp result);

// SetUpPublicDirectory on array 1, the server's directories, for a
// collection's schema. False, with an Error in `log`,
// when the array is missing, the object is not a directory or it is not
// stored.
bool EnsurePublicDirectory(Comm::Server& server, unsigned int id, PublicDirectory* (*make)(),
                           Os::Log::Context const& log);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PublicDirectory);
