#pragma once

#include "kestrine/kestrine_messages.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace KESTRINE {

// One file of a listing as it was read.
struct ListingElement {
    unsigned int folder;
    unsigned int file;
    QString name;
};

// What reading a listing did beside filling the response.
struct ListingReport {
    // The files added, in the order read (a repeated pair is not).
    std::vector<ListingElement> added;
    // Files skipped for a folder or file number above 255, which the
    // response cannot hold.
    unsigned int outOfRange = 0;
    // Files skipped because the body ends inside their fixed fields.
    unsigned int truncated = 0;
};

// Reads the body of "/kesws/files.html" into the response: each element
// `<MovieInfo folder=FFF file=NNN name="..."` gives a file, the numbers in
// their fixed three-character fields, the name up to the next double quote
// (or to the end). The body is 8-bit text up to its first zero byte.
ListingReport ReadListing(QByteArray const& body, Msg_Enumeration_Response& response);

} // namespace KESTRINE
