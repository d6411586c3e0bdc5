#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/xtti/byte_buffer.h"

namespace Comm {
class EditSession;
}

namespace Lumadex {

// The contents of the media store, array 45, with their hash index (object
// 0) and tag index (object 1). The database makes a plain array for it: the
// class is the home of the lookups.
class FileContentArray : public Comm::Array {
public:
    using Comm::Array::Array;

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // Array 45 of the current show; empty when the show has none.
    static Comm::ArrayRef Get();

    // The content that owns the hash, as the session sees the hash index;
    // the invalid id when the hash is unknown or there is no index.
    static FileContentId GetIdFromHash(Comm::EditSession& session, ByteBuffer const& hash);
    // The content's hash as the session sees the index; empty when unknown.
    static ByteBuffer GetHashFromId(Comm::EditSession& session, FileContentId id);
};

} // namespace Lumadex
