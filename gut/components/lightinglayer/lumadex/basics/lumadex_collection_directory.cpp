/*
 * Readies one collection's directory at start-up: finds the array, sets up the object and then
 * rebuilds its list from the stored items.
 */
#include "lightinglayer/lumadex/basics/lumadex_collection_directory.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"

bool Lumadex::CheckCollectionDirectory(Comm::Server& server, unsigned int id, PublicDirectory* (*make)(),
                                       Os::Log::Context const& log, char const* kind)
{
    Comm::ArrayRef const directories = server.GetArray(1);
    if (!directories) {
        OS_LOG(log, Os::Log::Error, "Directory array not found");
        return false;
    }
    // Null means success; a failure text brings its own leading space, so it follows kind
    // directly.
    if (char const* const failure = DirectorySetUpFailure(SetUpPublicDirectory(*directories, id, server, make))) {
        OS_LOG(log, Os::Log::Error, kind << failure);
        return false;
    }
    Comm::EditSession session(server);
    // Needs the set-up done, since refresh does nothing for a holder without a directory.
    Directory::refresh(&session, DirectoryId(1, id));
    return true;
}
