/*
 * Encodes and decodes the ident sync messages; the writing and reading sides must change together.
 */
#include "lightinglayer/lumadex/show/lumadex_ident_sync.h"

#include "system/comm/object/comm_object_ref.h"
#include "system/qorlib/stream.h"

namespace Lumadex {

void IdentSync::WriteRequest(qor::ostream& stream)
{
    stream << SyncCommand;
}

void IdentSync::WriteReply(qor::ostream& stream, ShowIdentifier const* identifier)
{
    if (!identifier) {
        stream << static_cast<unsigned short>(NoIdentFile);
        return;
    }
    stream << static_cast<unsigned short>(Sent);
    // Sends a heap copy that the reference owns, as the caller's identifier may be a local
    // variable.
    Comm::operator<<(stream, Comm::ObjectRef<Comm::Object>(new ShowIdentifier(*identifier)));
}

std::optional<ShowIdentifier> IdentSync::ReadIdentifier(qor::istream& stream)
{
    Comm::ObjectRef<Comm::Object> object;
    if (!Comm::ReadReference(stream, object))
        return std::nullopt;
    // An empty reference or an object of another type fails the cast and gives nothing.
    if (auto const* identifier = dynamic_cast<ShowIdentifier const*>(object.get()))
        return *identifier;
    return std::nullopt;
}

} // namespace Lumadex
