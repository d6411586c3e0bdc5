// A Kestrine server's listing, read from any bytes, into the records the
// adapter hands the protocol manager.

#include "gearbox/protocol/kestrine_enumeration.h"
#include "kestrine/kestrine_listing.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/gearbox/RecordingProtocolManager.h"

#include <string>
#include <vector>

namespace {

// The slash keeps the pairs apart: folder 1 with file 12 gives "u1/12", folder 11 with file 2
// gives "u11/2". A URL built for the wrong file therefore cannot match by chance.
QString FileUrl(std::uint8_t folder, std::uint8_t file)
{
    return QStringLiteral("u%1/%2").arg(folder).arg(file);
}

} // namespace

// Reads the body into a listing, reports it, and then holds the recorded calls against that same
// listing. The folder order ties them together: folder i of the listing, library i of the one
// library record and elements record i must all be about the same folder.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const body(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    KESTRINE::Msg_Enumeration_Response listing;
    KESTRINE::ReadListing(body, listing);
    testsupport::RecordingProtocolManager manager;
    cloud::Guid const id = testsupport::RecordingProtocolManager::Id(7);
    GearBox::ReportEnumeration(manager, id, listing, FileUrl);

    std::vector<std::uint8_t> const folders = listing.getFolders();
    std::vector<GearBox::MediaLibraries> const libraries = manager.Libraries();
    std::vector<GearBox::MediaElements> const elements = manager.Elements();
    // Two folders must give three calls: one for the libraries and two for the elements. A listing
    // without folders must give none.
    testsupport::fuzz::Check(manager.Calls().size() == (folders.empty() ? 0 : 1 + folders.size()),
                             "one library record and one elements record a folder");
    // Without folders there is no library record, so the checks that index the first one must not
    // be reached.
    if (folders.empty())
        return 0;
    // The sizes are compared first because the loop below indexes the libraries and the elements
    // records by the folder's position.
    testsupport::fuzz::Check(libraries.size() == 1 && libraries[0].GetLibraries().size() == folders.size(),
                             "a library a folder");
    testsupport::fuzz::Check(elements.size() == folders.size(), "an elements record a folder");
    for (std::size_t i = 0; i < folders.size(); ++i) {
        std::uint8_t const folder = folders[i];
        GearBox::MediaLibrary const& library = libraries[0].GetLibraries()[i];
        testsupport::fuzz::Check(library.GetNumber() == folder && library.GetDmxRangeMin() == folder &&
                                     library.GetDmxRangeMax() == folder,
                                 "the library is the folder");
        testsupport::fuzz::Check(library.GetSubElementCount() == listing.getNumFilesInFolder(folder),
                                 "the library counts the folder's files");
        testsupport::fuzz::Check(library.GetName() == L"Kestrine Folder " + std::to_wstring(folder), "named");
        GearBox::MediaElements const& record = elements[i];
        testsupport::fuzz::Check(record.GetLibraryNumber() == folder && record.GetLibraryType() == 1,
                                 "the record is the folder's");
        // The map is keyed by file number, so a repeated file would make it smaller than the
        // count: files 2, 7 and 7 would count as three but fill only two entries.
        testsupport::fuzz::Check(record.GetMediaElementMap().size() == listing.getNumFilesInFolder(folder),
                                 "no file of a folder repeats");
        // The bound on the number is checked before the number is narrowed to a byte for the URL;
        // otherwise 257 would be compared as file 1.
        for (auto const& [number, element] : record.GetMediaElementMap()) {
            testsupport::fuzz::Check(number <= 255 && element.GetNumber() == number &&
                                         element.GetDmxRangeMin() == number && element.GetDmxRangeMax() == number,
                                     "the element is its file");
            testsupport::fuzz::Check(
                element.GetUrl() == FileUrl(folder, static_cast<std::uint8_t>(number)).toStdString(), "the file's URL");
        }
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    std::string listing = "<html><body>\n";
    // Folder 3 comes before folder 1 and file 7 before file 2, so the order is not ascending. File
    // 7 of folder 1 comes twice under different names, and the first name holds a single byte
    // above ASCII that is not valid UTF-8.
    for (char const* file : {"folder=003 file=001 name=\"Caf\xe9\"", "folder=001 file=007 name=\"Alpha\"",
                             "folder=001 file=002 name=\"Beta\"", "folder=001 file=007 name=\"Again\""})
        listing += std::string("<MovieInfo ") + file + " />\n";
    listing += "</body></html>\n";
    seeds.Add("listing", listing);
    seeds.Add("empty", std::string());
    // 255 is the largest number a byte holds and 256 the first that does not fit. The second tag
    // also breaks off inside its name, so it has neither a closing quote nor an end.
    seeds.Add("wide",
              std::string("<MovieInfo folder=255 file=255 name=\"x\" /><MovieInfo folder=256 file=000 name=\""));
}
