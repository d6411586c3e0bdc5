#pragma once

#include "gearbox/entity/media_element.h"
#include "gearbox/protocol/protocol_manager.h"
#include "kestrine/kestrine_messages.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace GearBox {

// The thumbnail URL of one file of the server.
using KestrineFileUrl = std::function<QString(std::uint8_t folder, std::uint8_t file)>;

// Hands a Kestrine server's listing to the manager: one library record for
// all folders ("Kestrine Folder N", type 1, DMX range N..N), then one
// elements record per folder, in ascending folder order; nothing for a
// listing without folders.
void ReportEnumeration(ProtocolManager& manager, cloud::Guid const& id,
                       KESTRINE::Msg_Enumeration_Response const& listing, KestrineFileUrl const& url);

// The element update a thumbnail reply makes: file number, folder as library
// id, library type 1, the hash text up to its first zero byte.
MediaElement ThumbnailElement(KESTRINE::Msg_Thumbnail_Response const& reply);

} // namespace GearBox
