// CITP headers and the peeks and field functions the transport applies to
// raw bytes: any bytes.

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_fptc.h"
#include "parlo/messages/citp_msex.h"
#include "parlo/messages/citp_peer.h"

#include "CitpFuzz.h"

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes = parlofuzz::Lent(data, size);
    Msg_Header const header = parlofuzz::ReadAndLog<Msg_Header>(bytes);
    // A header is valid only if the size it states is that of the whole buffer, with neither
    // missing nor extra bytes.
    testsupport::fuzz::Check(!header.IsValid() || header.GetMessageSize() == size, "a valid header of another size");
    (void)Msg_Header::contentType(bytes);
    (void)Msg_Header::messageSize(bytes);
    (void)Msg_PEER::contentType(bytes);
    (void)Msg_FPTC::GetCookie(bytes);
    (void)Msg_MSEX::GetCookie(bytes);
    (void)hexDump(bytes);
    // Starts at each offset up to one past the end, where the field functions must return nothing;
    // the cap of 64 keeps large inputs quick.
    for (unsigned int at = 0; at <= size + 1 && at < 64; ++at) {
        QString text;
        unsigned int const consumed = getUCS2(text, bytes, at);
        // At or past the end nothing may be consumed, which the second half of the test allows
        // for.
        testsupport::fuzz::Check(at + consumed <= size || consumed == 0, "UCS-2 read past the end");
        (void)get8bitunicode(bytes, at);
        (void)getShort(bytes, at);
    }
    // Whatever a text reads as, its value's text reads as the same value.
    unsigned int const value = fromLibraryFormat(QString::fromLatin1(bytes.left(40)));
    // The check starts from the value because several texts share one: "7" gives 7, whose own text
    // is "7,0,0,0".
    QString back;
    testsupport::fuzz::Check(fromLibraryFormat(fromLibraryFormat(back, value)) == value, "library text round trip");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    parlofuzz::Add(seeds, "header", testsupport::citp::MessageBuilder("PINF", 7));
    parlofuzz::Add(seeds, "msex", testsupport::citp::MessageBuilder::Msex(2, "SInf"));
    // Not a message at all: it feeds the library text parser above, which takes the first 40 bytes
    // of the input as text.
    seeds.Add("library-text", "1,0,2,0");
}
