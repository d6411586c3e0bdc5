// MSEX EThn, an element's thumbnail: any bytes, lent and owned.

#include "parlo/messages/citp_msex_thumbnail.h"

#include "CitpFuzz.h"

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const owned(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    // BodyReader::Share() copies out of lent bytes but makes a view into owned ones, so the same
    // input runs in both forms. The copies in the list still share the block of the owned array.
    for (QByteArray const& bytes : {parlofuzz::Lent(data, size), owned}) {
        Msg_MSEX_ETHN const ethn = parlofuzz::ReadAndLog<Msg_MSEX_ETHN>(bytes);
        QByteArray const& image = ethn.GetThumbnailBuffer();
        // An image may only come from a message that counts as valid, and cannot be larger than
        // that message.
        testsupport::fuzz::Check(image.isEmpty() || (ethn.IsValid() && static_cast<std::size_t>(image.size()) <= size),
                                 "image beyond the message");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    parlofuzz::Add(seeds, "ethn-1.1", testsupport::citp::ElementThumbnail(1, 6, "rgbrgb"));
    parlofuzz::Add(seeds, "ethn-1.2", testsupport::citp::ElementThumbnail(2, 4, "abcd"));
}
