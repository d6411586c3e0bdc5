#pragma once

#include "system/os/oslog.h"

namespace Comm {
class Server;
}

namespace Lumadex {

class PublicDirectory;

// The start-up check of a collection's directory, object `id` of the
// server's directories array: made by `make` and added when missing, bound
// to the server, then refreshed in an edit session of its own. False, with
// an Error in `log`, when the array is missing ("Directory array not found")
// or the object could not be added, is no directory or could not be stored
// (`kind` followed by " directory add failed", " directory object is not a
// directory" or " directory update failed").
bool CheckCollectionDirectory(Comm::Server& server, unsigned int id, PublicDirectory* (*make)(),
                              Os::Log::Context const& log, char const* kind);

} // namespace Lumadex
