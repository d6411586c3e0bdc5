// How a received message is recognised: by its content type and cookie, and
// by where it came from; what is refused or not handled is logged.

#include "parlo/stack/citp_incoming.h"
#include "parlo/stack/citp_stack_log.h"

#include "testsupport/parlo/CitpSamples.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace CITP;
using testsupport::citp::MessageBuilder;

// Gives the variant's position for T by putting a default T into it, so the table below names
// message classes and stays right if the alternatives are reordered.
template <typename T>
constexpr std::size_t Index()
{
    return Incoming(T()).index();
}

TEST(CitpIncomingTest, EachMessageIsReadAsItsClassOrLoggedAndDropped)
{
    StackLogContext();
    // Debug has to be let through: the rows for unhandled messages expect a line of that severity.
    testsupport::ScopedLogMask const mask("CITP.Stack", Os::Log::AllButDebug | Os::Log::Debug);
    // Several rows expect the same text, such as "invalid size for CITP" for both 12 and 19 bytes,
    // and each must produce its own line.
    testsupport::ScopedNoFloodControl const noFlood;
    testsupport::ScopedLogRecorder log;
    ASSERT_TRUE(log.IsRegistered());

    namespace samples = testsupport::citp;
    // The variant's first alternative is what the reader returns when there is no message to
    // handle, whether it was ignored, unhandled or refused.
    constexpr std::size_t None = 0;
    // index and severity are independent: PNam gives None with severity 0, so it is dropped
    // without a line, while an unknown PINF message gives None and a Debug line.
    struct Case {
        char const* what;
        QByteArray bytes;
        Origin origin;
        std::size_t index;
        Os::Log::Severity severity; // 0: no line
        char const* line;
    };
    // The same bytes can appear with both origins: PLoc is read from either, while LSta and Ptch
    // are read from a connection and refused as datagrams. The 12-byte row passes its length
    // because the literal contains zero bytes, at which a plain string conversion would stop.
    Case const cases[] = {
        {"PLoc", samples::StagePloc().Bytes(), Origin::Connection, Index<Msg_PEER_PLOC>(), 0, ""},
        {"PLoc datagram", samples::StagePloc().Bytes(), Origin::Datagram, Index<Msg_PEER_PLOC>(), 0, ""},
        {"PNam", MessageBuilder("PINF").Code("PNam").Latin1("Srv").Bytes(), Origin::Datagram, None, 0, ""},
        {"other PINF", MessageBuilder("PINF").Code("PXyz").Bytes(), Origin::Datagram, None, Os::Log::Debug,
         "unhandled PINF PXyz"},
        {"SInf", samples::ServerInformation12().Bytes(), Origin::Connection, Index<Msg_MSEX_SINF>(), 0, ""},
        {"ELTh", samples::LibraryThumbnail(2, 3, "abc").Bytes(), Origin::Connection, Index<Msg_MSEX_ELTH>(), 0, ""},
        {"EThn", samples::ElementThumbnail(2, 3, "abc").Bytes(), Origin::Connection, Index<Msg_MSEX_ETHN>(), 0, ""},
        {"ELIn", samples::Libraries(2).Bytes(), Origin::Connection, Index<Msg_MSEX_ELIN>(), 0, ""},
        {"MEIn", samples::Media(1).Bytes(), Origin::Connection, Index<Msg_MSEX_MEIN>(), 0, ""},
        {"EEIn", samples::Effects(2).Bytes(), Origin::Connection, Index<Msg_MSEX_EEIN>(), 0, ""},
        {"GLEI", samples::Generic(2).Bytes(), Origin::Connection, Index<Msg_MSEX_GLEI>(), 0, ""},
        {"LSta", samples::LayerStatus(2).Bytes(), Origin::Connection, Index<Msg_MSEX_LSTA>(), 0, ""},
        {"ELUp", MessageBuilder::Msex(2, "ELUp").U8(1).Library(1).U8(1).Bytes(), Origin::Connection,
         Index<Msg_MSEX_ELUP>(), 0, ""},
        {"Ptch", samples::WashLeftPatch().Bytes(), Origin::Connection, Index<Msg_FPTC_PTCH>(), 0, ""},
        {"a request's cookie", MessageBuilder::Msex(2, "GELI").Bytes(), Origin::Connection, None, Os::Log::Debug,
         "unhandled MSEX GELI"},
        {"other FPTC", MessageBuilder("FPTC").Code("UPtc").U32(0).Bytes(), Origin::Connection, None, Os::Log::Debug,
         "unhandled FPTC UPtc"},
        {"other layer", MessageBuilder("SDMX").Code("Capa").Bytes(), Origin::Connection, None, Os::Log::Debug,
         "unhandled CITP SDMX"},
        // Replies come only on a server's connection.
        {"LSta datagram", samples::LayerStatus(2).Bytes(), Origin::Datagram, None, Os::Log::Debug,
         "unhandled datagram MSEX"},
        {"Ptch datagram", samples::WashLeftPatch().Bytes(), Origin::Datagram, None, Os::Log::Debug,
         "unhandled datagram FPTC"},
        {"12 bytes", QByteArray("CITP\1\0\0\0\x0c\0\0\0", 12), Origin::Datagram, None, Os::Log::Error,
         "invalid size for CITP"},
        {"30 bytes not CITP", QByteArray(30, 'x'), Origin::Datagram, None, Os::Log::Error, "lost in the byte stream"},
        {"19 bytes from a connection", QByteArray(19, 'C'), Origin::Connection, None, Os::Log::Error,
         "invalid size for CITP"},
    };
    for (Case const& c : cases) {
        // Cleared for each row, so that the counts below belong to this message alone.
        log->Clear();
        Incoming const incoming = ReadIncoming(c.bytes, QStringLiteral("10.60.0.2:5000"), c.origin);
        EXPECT_EQ(incoming.index(), c.index) << c.what;
        std::size_t lines = 0;
        // rfind from position 0 tests whether the context starts with "CITP.Stack"; each match
        // adds 1, and records of other contexts do not count.
        for (testsupport::LogRecord const& record : log->Records())
            lines += record.context.rfind("CITP.Stack", 0) == 0;
        if (c.severity == 0) {
            EXPECT_EQ(lines, 0u) << c.what;
        } else {
            // One line in all, and one with this severity and text, means that nothing else was
            // logged beside the expected line.
            EXPECT_EQ(lines, 1u) << c.what;
            EXPECT_EQ(log->Count(c.severity, c.line), 1u) << c.what;
        }
    }
    // Decoded as read: a reply keeps the valid flag its reader gave it.
    Incoming const broken =
        ReadIncoming(MessageBuilder::Msex(2, "ELIn").U8(1).U16(5).Bytes(), QString(), Origin::Connection);
    // The body ends right after the 16-bit 5, so the reader finds it invalid, yet the class is
    // still ELIn's. The index is asserted rather than expected because std::get throws on a
    // different alternative.
    ASSERT_EQ(broken.index(), Index<Msg_MSEX_ELIN>());
    EXPECT_FALSE(std::get<Msg_MSEX_ELIN>(broken).IsValid());
}

} // namespace
