#pragma once

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/library/lumadex_wheel_template.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_map.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"

namespace Comm {
class Server;
}

namespace Lumadex {

// What the built-in account's preferences say about new built-in kinds:
// none without the account, or with the account and no preferences.
struct KindPreferences {
    bool hasUser = false;
    bool hasPreferences = false;
    // Of the preferences: the kinds whose functions are linked, and the
    // stored wheel sets of each kind.
    Kind linkedFunctions;
    std::vector<WheelsetTemplates> wheelsets;
};

// The user kinds; ids 0 to 6 are the built-in ones. A server that
// initialises the array files it in the kind directory, makes each built-in
// kind it lacks and sorts every function into the built-in kind of its
// lowest kind letter.
class UserKindArray : public Comm::Array {
public:
    UserKindArray(Comm::SchemaRef const& schema, Comm::Database& database) : Comm::Array(schema, database) {}

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // Array 43 of the current show, empty when it has none or it is of
    // another class. Throws "show database not set" without a show.
    static qor::counted_ref<UserKindArray> Get();

    // Every kind the array holds named exactly so, letter case counting.
    Comm::ObjectMap GetUserKinds(qor::gstring const& name) const;

    // What the server's built-in account's preferences say about new
    // built-in kinds: a hook of this layer that show/, which holds the
    // accounts and their preferences, fills when the library loads;
    // unfilled, no account.
    static KindPreferences (*kindPreferences)(Comm::Server& server);
};

} // namespace Lumadex
