// A directory datastore's sync replies as a backup reads them from the
// active server: the same bytes read as a version and as an object reply.
// What reads as good writes back in a form that reads as the same; what
// does not read whole changes neither the version nor the reference.

#include "system/comm/store/comm_datastore_message.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <vector>

using testsupport::fuzz::Check;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::DatastoreMessage;
using Ref = Comm::ObjectRef<Comm::Object>;

// The payload after the code.
Bytes ObjectPayload(Comm::ObjectId id, Ref const& ref)
{
    testsupport::ByteStream out;
    DatastoreMessage::WriteObjectReply(out, id, ref);
    return Bytes(out.Bytes().begin() + 2, out.Bytes().end());
}

Ref Plain(std::uint32_t sequence, std::uint32_t version)
{
    auto* object = new Comm::Object;
    object->SetSequence(sequence);
    object->SetVersion(version);
    return Ref(object);
}

Ref NotLoaded()
{
    Ref ref;
    ref.SetNotLoaded();
    return ref;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Bytes const input(data, data + size);
    std::uint32_t version = 77;
    testsupport::ByteStream versionIn(input);
    if (!DatastoreMessage::ReadVersion(versionIn, version))
        Check(version == 77, "a version read short was taken");

    testsupport::ByteStream in(input);
    Comm::ObjectId id = 0;
    Ref ref;
    if (!DatastoreMessage::ReadObject(in, id, ref)) {
        Check(!ref, "an object reply read short holds an object");
        return 0;
    }
    if (id == DatastoreMessage::EndMarker)
        return 0;
    Bytes const once = ObjectPayload(id, ref);
    testsupport::ByteStream back(once);
    Comm::ObjectId againId = 0;
    Ref again;
    Check(DatastoreMessage::ReadObject(back, againId, again) && back.ReadPosition() == once.size(),
          "an object reply's own form does not read whole");
    Check(againId == id && ObjectPayload(againId, again) == once, "an object reply does not read back as itself");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("object", ObjectPayload(16, Plain(65, 2)));
    seeds.Add("unreadable", ObjectPayload(16, Ref()));
    seeds.Add("end", ObjectPayload(DatastoreMessage::EndMarker, Ref()));
    seeds.Add("marker", ObjectPayload(3, NotLoaded()));
}
