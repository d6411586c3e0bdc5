// Listings from a media server: any body of "/kesws/files.html".

#include "kestrine/kestrine_listing.h"
#include "testsupport/fuzz/FuzzTarget.h"

// Feeds arbitrary bytes to the listing reader and checks that its two results agree: the files
// counted folder by folder in the response must match the files the report lists as added. The
// checks on each element cover the one-byte range of its numbers and the length of its name. A
// second function supplies starting inputs: a well-formed listing rendered from a response filled
// by hand, and a body that stops right behind the marker.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // A copy of exactly the given length, so the sanitizer sees any read past it.
    QByteArray const body(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    KESTRINE::Msg_Enumeration_Response response;
    KESTRINE::ListingReport const report = KESTRINE::ReadListing(body, response);
    std::size_t files = 0;
    for (uint8_t folder : response.getFolders()) {
        unsigned int const count = response.getNumFilesInFolder(folder);
        testsupport::fuzz::Check(count > 0, "a folder holds a file");
        files += count;
    }
    testsupport::fuzz::Check(files == report.added.size(), "every file added is reported");
    for (KESTRINE::ListingElement const& element : report.added) {
        testsupport::fuzz::Check(element.folder <= 255 && element.file <= 255, "numbers in range");
        // Latin-1 decoding makes one character of each byte, so a longer name would mean bytes
        // read from outside the body.
        testsupport::fuzz::Check(static_cast<std::size_t>(element.name.size()) <= size, "name within the body");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    KESTRINE::Msg_Enumeration_Response response;
    response.addElement(1, 2, "Sunrise");
    response.addElement(44, 1, "Forty-four");
    std::string listing = "<html><body>\n";
    for (uint8_t folder : response.getFolders())
        for (unsigned int i = 0; i < response.getNumFilesInFolder(folder); ++i)
            listing += QStringLiteral("<MovieInfo folder=%1 file=%2 name=\"%3\" />\n")
                           .arg(folder, 3, 10, QLatin1Char('0'))
                           .arg(response.getFileNumber(folder, static_cast<unsigned char>(i)), 3, 10, QLatin1Char('0'))
                           .arg(response.getFileName(folder, static_cast<unsigned char>(i)))
                           .toStdString();
    listing += "</body></html>\n";
    seeds.Add("listing", listing);
    // These 18 bytes are the marker alone, with none of the 19 needed behind it, so the reader
    // counts one truncated file.
    seeds.Add("marker-at-end", std::string("<MovieInfo folder="));
}
