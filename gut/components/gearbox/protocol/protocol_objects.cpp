/*
 * Resolves ids, given directly or read as text from a server's tree, to object handles, and writes
 * ids as text.
 */
#include "gearbox/protocol/protocol_objects.h"

#include "gearbox/model/gearbox.h"
#include "gearbox/model/schema.h"
#include "gearbox/protocol/protocol_texts.h"

#include "cloud/cloud.h"

namespace GearBox {

HFixture ObjectOf(Guid const& id)
{
    if (!id.IsValid() || !Cloud()->IsInitialized())
        return HFixture();
    return HFixture(Cloud()->Object(id));
}

HFixture LinkedObjectOf(Fixture& server)
{
    // A missing node reads as empty text, so both cases share one empty handle.
    qor::cstring const text = NodeText(server, Schema::Product::Fixture::Id());
    return text.empty() ? HFixture() : ObjectOf(Guid(text));
}

qor::cstring GuidText(Guid const& id)
{
    qor::cstring text;
    text << id;
    return text;
}

} // namespace GearBox
