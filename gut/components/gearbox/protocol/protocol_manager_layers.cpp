/*
 * Writes a server's layers into its protocol object, in folders numbered from 0; the linked object
 * is not touched. Sources go out one by one, while a status report is gathered and committed once.
 */
#include "gearbox/model/schema.h"
#include "gearbox/protocol/protocol_manager.h"

namespace GearBox {

namespace {

// Index 2 gives the layers' root followed by 2/. The closing slash lets callers append a key
// directly.
qor::cstring LayerPath(std::size_t index)
{
    return Schema::Layers::Path() + number_to_string(static_cast<unsigned int>(index)) + "/";
}

} // namespace

void ProtocolManager::InsertLayer(Guid const& id, LayerEntity const& layer)
{
    OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug, "ProtocolManager::InsertLayer");
    HFixture const server = ProtocolObject(id, "InsertLayer");
    if (!server.IsValid())
        return;
    std::vector<qor::cstring> const& sources = layer.GetLayerInformation();
    for (std::size_t i = 0; i < sources.size(); ++i)
        server->SetNodeValue(LayerPath(i) + "DMXSource", sources[i]);
}

// The lookup is kept for its log entry: an unknown id is reported as an error.
void ProtocolManager::UpdateLayer(Guid const& id, LayerEntity const&)
{
    ProtocolObject(id, "UpdateLayer");
}

void ProtocolManager::UpdateLayerStatus(Guid const& id, LayerStatusEntity const& status)
{
    HFixture const server = ProtocolObject(id, "UpdateLayerStatus");
    if (!server.IsValid())
        return;
    // Numbered by position in key order: the keys are the server's own.
    std::size_t index = 0;
    for (auto const& [key, layer] : status.GetLayerStatusMap()) {
        qor::cstring const path = LayerPath(index++);
        server->AddNode(path + "LayerNumber", layer.GetLayerNumber());
        server->AddNode(path + "PhysicalOutput", layer.GetPhysicalOutput());
        // Minor version 0 identifies the library by its number, other versions by type and id, so
        // just the matching form is written.
        if (layer.GetMinorVersion() != 0) {
            server->AddNode(path + "MediaLibraryType", layer.GetMediaLibraryType());
            server->AddNode(path + "MediaLibraryId", layer.GetMediaLibraryId());
        } else {
            server->AddNode(path + "MediaLibraryNumber", layer.GetMediaLibraryNumber());
        }
        server->AddNode(path + "MediaNumber", layer.GetMediaNumber());
        server->AddNode(path + "MediaName", layer.GetMediaName());
        server->AddNode(path + "MediaPosition", layer.GetMediaPosition());
        server->AddNode(path + "MediaLength", layer.GetMediaLength());
        server->AddNode(path + "MediaFPS", layer.GetMediaFps());
        server->AddNode(path + "LayerStatusFlags", layer.GetLayerStatusFlags());
    }
    // The nodes of all layers go out together here; an empty map still reaches this commit.
    server->CommitNodes();
}

} // namespace GearBox
