// MSEX ELTh, a library's thumbnail: any bytes, lent and owned.

#include "parlo/messages/citp_msex_thumbnail.h"

#include "CitpFuzz.h"

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const owned(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    // Runs the same input lent and owned, because BodyReader::Share() copies the first and shares
    // the storage of the second.
    for (QByteArray const& bytes : {parlofuzz::Lent(data, size), owned}) {
        Msg_MSEX_ELTH const elth = parlofuzz::ReadAndLog<Msg_MSEX_ELTH>(bytes);
        QByteArray const& image = elth.GetThumbnailBuffer();
        // An empty image always passes; any other needs a valid message at least as large as
        // itself.
        testsupport::fuzz::Check(image.isEmpty() || (elth.IsValid() && static_cast<std::size_t>(image.size()) <= size),
                                 "image beyond the message");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    parlofuzz::Add(seeds, "elth-1.0", testsupport::citp::LibraryThumbnail(0, 3, "abc"));
    // The escape ends at the "P", which is no hex digit, so this text is four bytes long.
    parlofuzz::Add(seeds, "elth-1.2", testsupport::citp::LibraryThumbnail(2, 4, "\x89PNG"));
}
