/*
 * Turns a Kestrine server's replies into records for the protocol manager and keeps no state
 * between calls. A listing is walked twice, so that all libraries are handed over before the
 * elements of any folder. A thumbnail reply becomes a partial element that names its folder and
 * the same library type as the listing's records.
 */
#include "gearbox/protocol/kestrine_enumeration.h"

#include "gearbox/entity/media_library.h"

#include <cstring>
#include <string>
#include <vector>

namespace GearBox {

namespace {

// The one library type a Kestrine server's folders have: media.
constexpr unsigned int KestrineLibraryType = 1;

} // namespace

void ReportEnumeration(ProtocolManager& manager, cloud::Guid const& id,
                       KESTRINE::Msg_Enumeration_Response const& listing, KestrineFileUrl const& url)
{
    std::vector<std::uint8_t> const folders = listing.getFolders();
    MediaLibraries libraries;
    for (std::uint8_t const folder : folders) {
        MediaLibrary library;
        library.SetLibraryType(KestrineLibraryType);
        library.SetNumber(folder);
        library.SetDmxRangeMin(folder);
        library.SetDmxRangeMax(folder);
        // Narrowed to 16 bits, as is the bound of the element loop below, so the stated count and
        // the number of files walked agree.
        library.SetSubElementCount(static_cast<std::uint16_t>(listing.getNumFilesInFolder(folder)));
        library.SetName(qor::gstring(L"Kestrine Folder ") + std::to_wstring(folder));
        libraries.AddLibrary(library);
    }
    if (!libraries.GetLibraries().empty())
        manager.SetMediaLibraries(id, libraries);
    for (std::uint8_t const folder : folders) {
        MediaElements elements(folder, KestrineLibraryType);
        for (unsigned int i = 0; i < static_cast<std::uint16_t>(listing.getNumFilesInFolder(folder)); ++i) {
            auto const position = static_cast<unsigned char>(i);
            // A position is not a file number: file 7 may stand at position 0. Number and name are
            // looked up by position, while the record, its DMX range and its URL use the file
            // number.
            std::uint8_t const file = listing.getFileNumber(folder, position);
            MediaElement element;
            element.SetNumber(file);
            element.SetDmxRangeMin(file);
            element.SetDmxRangeMax(file);
            element.SetName(listing.getFileName(folder, position).toStdWString());
            element.SetUrl(url(folder, file).toLatin1().toStdString());
            elements.AddElement(file, element);
        }
        // A folder without files keeps its library, with a count of 0, but gets no elements
        // record.
        if (!elements.GetMediaElementMap().empty())
            manager.SetMediaElements(id, elements);
    }
}

MediaElement ThumbnailElement(KESTRINE::Msg_Thumbnail_Response const& reply)
{
    // Name, URL and DMX range stay unset, as the reply does not carry them.
    MediaElement element;
    element.SetNumber(reply.m_file);
    element.SetLibraryId(reply.m_folder);
    element.SetLibraryType(KestrineLibraryType);
    QByteArray const& hash = reply.m_hash;
    // The search for the zero byte is bounded by the array's size: 32 bytes without a zero are
    // taken whole, and "ab" followed by zeros gives "ab".
    element.SetImageHash(
        std::string(hash.constData(), ::strnlen(hash.constData(), static_cast<std::size_t>(hash.size()))));
    return element;
}

} // namespace GearBox
