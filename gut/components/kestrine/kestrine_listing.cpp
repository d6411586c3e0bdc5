/*
 * Scans a listing for a marker and reads the fields at fixed offsets behind it, without parsing
 * the HTML around them. A file goes into the report only if the response took it as new, so the
 * two agree when the caller passes in an empty response.
 */
#include "kestrine/kestrine_listing.h"

namespace KESTRINE {

namespace {

constexpr char ListingMarker[] = "<MovieInfo folder=";
constexpr qsizetype ListingMarkerSize = sizeof ListingMarker - 1;
// From just after the marker: the folder number, " file=", the file number,
// " name=\"", then the name.
constexpr qsizetype FolderAt = 0;
// In `001 file=002 name="` the folder takes offsets 0 to 2, the file number 9 to 11, and the quote
// is at 18.
constexpr qsizetype FileAt = 9;
constexpr qsizetype NameAt = 19;
constexpr qsizetype NumberSize = 3;

// A field that does not read as a decimal number counts as 0.
unsigned int ListingNumber(QByteArray const& text, qsizetype at)
{
    bool ok = false;
    unsigned int const value = text.mid(at, NumberSize).toUInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

ListingReport ReadListing(QByteArray const& body, Msg_Enumeration_Response& response)
{
    ListingReport report;
    qsizetype const zero = body.indexOf('\0');
    QByteArray const text = zero < 0 ? body : body.left(zero);
    for (qsizetype marker = text.indexOf(ListingMarker); marker >= 0;
         marker = text.indexOf(ListingMarker, marker + ListingMarkerSize)) {
        qsizetype const p = marker + ListingMarkerSize;
        if (text.size() < p + NameAt) {
            ++report.truncated;
            continue;
        }
        unsigned int const folder = ListingNumber(text, p + FolderAt);
        unsigned int const file = ListingNumber(text, p + FileAt);
        // Three digits reach 999, so the test comes before the narrowing to a byte, which would
        // turn folder 300 into 44.
        if (folder > 255 || file > 255) {
            ++report.outOfRange;
            continue;
        }
        qsizetype end = text.indexOf('"', p + NameAt);
        if (end < 0)
            end = text.size();
        QString const name = QString::fromLatin1(text.mid(p + NameAt, end - (p + NameAt)));
        if (response.addElement(static_cast<unsigned char>(folder), static_cast<unsigned char>(file), name))
            report.added.push_back(ListingElement{folder, file, name});
    }
    return report;
}

} // namespace KESTRINE
