// The readers of the media servers' replies beside hand-written readers of
// the same bytes: a batch of small MSEX 1.2 library replies decoded into
// plain structures, a 64 KiB thumbnail, and a traffic dump that is off.

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_log.h"
#include "parlo/messages/citp_msex_elin.h"
#include "parlo/messages/citp_msex_thumbnail.h"

#include "testsupport/parlo/CitpMessageBuilder.h"

#include <benchmark/benchmark.h>

#include <QtEndian>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using testsupport::citp::MessageBuilder;

// Replies decoded in one benchmark iteration, and so the items counted for it.
constexpr int batch = 64;

// Small 1.2 ELIn replies of one to three libraries each, as a server answers
// a GELI for each sub-library.
std::vector<QByteArray> const& Replies()
{
    // Built once, at the first call, so both decoders read the same bytes.
    static std::vector<QByteArray> const replies = [] {
        std::vector<QByteArray> all;
        for (int i = 0; i < batch; ++i) {
            // The counts cycle through 1, 2, 3. Over 64 replies that is 22 + 2 * 21 + 3 * 21 = 127
            // libraries.
            int const libraries = 1 + i % 3;
            MessageBuilder message = MessageBuilder::Msex(2, "ELIn");
            message.U8(1).U16(static_cast<std::uint16_t>(libraries));
            // The order of these calls is the layout ReadByHand relies on: id, serial number, DMX
            // range, name, then the two counts.
            for (int l = 0; l < libraries; ++l)
                message.Library(1, static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(i))
                    .U32(static_cast<std::uint32_t>(1000 + i))
                    .U8(0)
                    .U8(255)
                    .Ucs2(u"Clips")
                    .U16(2)
                    .U16(static_cast<std::uint16_t>(10 + l));
            all.push_back(message.Bytes());
        }
        return all;
    }();
    return replies;
}

void DecodeLibrariesGut(benchmark::State& state)
{
    // Fetched before the loop, so building the replies is not timed.
    std::vector<QByteArray> const& replies = Replies();
    std::size_t libraries = 0;
    for (auto _ : state) {
        for (QByteArray const& bytes : replies) {
            CITP::Msg_MSEX_ELIN const elin(bytes);
            libraries += elin.GetLibraries().size();
            // Makes the decoded list count as used, so the compiler cannot drop the work.
            benchmark::DoNotOptimize(elin.GetLibraries().data());
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    // Libraries per iteration. The same figure from both decoders shows that they did the same
    // amount of work.
    state.counters["libraries"] = static_cast<double>(libraries) / static_cast<double>(state.iterations());
}

// The defaults matter for a reply that ends after the name: its two counts then stay 0.
struct PlainLibrary {
    QString libraryId;
    std::uint32_t serialNumber = 0;
    std::uint8_t dmxRangeMin = 0;
    std::uint8_t dmxRangeMax = 0;
    QString name;
    std::uint16_t subLibraryCount = 0;
    std::uint16_t elementCount = 0;
};

// valid speaks for the header only. A reply whose library count cannot fit is still valid, with an
// empty list.
struct PlainReply {
    bool valid = false;
    std::uint8_t libraryType = 0;
    std::vector<PlainLibrary> libraries;
};

// The same checks and fields with pointer arithmetic, the library id as the
// same text and the name as the same UTF-16 text.
PlainReply ReadByHand(QByteArray const& bytes)
{
    PlainReply reply;
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.constData());
    std::size_t const size = static_cast<std::size_t>(bytes.size());
    // The size test comes first because the others read the bytes. 29 bytes reach through the
    // library count at offsets 27 and 28, and the length stored at offset 8 must match the real
    // one.
    if (size < 29 || std::memcmp(p, "CITP", 4) != 0 || p[4] != 1 || p[5] != 0 ||
        qFromLittleEndian<quint32>(p + 8) != size)
        return reply;
    reply.valid = true;
    reply.libraryType = p[26];
    unsigned int const count = qFromLittleEndian<quint16>(p + 27);
    // A library takes at least 16 bytes: 4 for the id, 4 for the serial number, 2 for the range, 2
    // for the end of an empty name and 4 for the counts. A count of 2 thus needs 32 bytes after
    // the header. This also bounds the reserve below.
    if (count * 16 > size - 29)
        return reply;
    std::size_t at = 29;
    reply.libraries.reserve(count);
    // The ten bytes are the fixed part before the name, so a cut reply ends the loop and keeps the
    // libraries read so far.
    for (unsigned int i = 0; i < count && at + 10 <= size; ++i) {
        PlainLibrary library;
        // The longest id, 255,255,255,255, has 15 characters and fits with its closing zero.
        char text[16];
        int const length = std::snprintf(text, sizeof text, "%u,%u,%u,%u", p[at], p[at + 1], p[at + 2], p[at + 3]);
        library.libraryId = QString::fromLatin1(text, length);
        library.serialNumber = qFromLittleEndian<quint32>(p + at + 4);
        library.dmxRangeMin = p[at + 8];
        library.dmxRangeMax = p[at + 9];
        at += 10;
        std::size_t end = at;
        // Ends at a zero unit, or where fewer than two bytes are left.
        while (end + 1 < size && (p[end] | p[end + 1]) != 0)
            end += 2;
        library.name.resize(static_cast<qsizetype>((end - at) / 2));
        for (qsizetype c = 0; c < library.name.size(); ++c)
            library.name[c] = QChar(qFromLittleEndian<quint16>(p + at + 2 * c));
        // Steps over the zero unit. For a name without one this lands past the end, so the counts
        // are not read and the loop stops.
        at = end + 2;
        if (at + 4 <= size) {
            library.subLibraryCount = qFromLittleEndian<quint16>(p + at);
            library.elementCount = qFromLittleEndian<quint16>(p + at + 2);
        }
        at += 4;
        reply.libraries.push_back(std::move(library));
    }
    return reply;
}

// Same loop, batch and counters as DecodeLibrariesGut, so that only the decoder differs.
void DecodeLibrariesReference(benchmark::State& state)
{
    std::vector<QByteArray> const& replies = Replies();
    std::size_t libraries = 0;
    for (auto _ : state) {
        for (QByteArray const& bytes : replies) {
            PlainReply const reply = ReadByHand(bytes);
            libraries += reply.libraries.size();
            benchmark::DoNotOptimize(reply.libraries.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["libraries"] = static_cast<double>(libraries) / static_cast<double>(state.iterations());
}

QByteArray const& Thumbnail()
{
    static QByteArray const bytes = [] {
        // 65472 bytes, the largest round figure being out of reach: the size field has 16 bits and
        // ends at 65535.
        std::string const image(64 * 1024 - 64, 'j');
        return MessageBuilder::Msex(2, "ELTh")
            .U8(1)
            .Library(1)
            .Code("JPEG")
            .U16(320)
            .U16(180)
            .U16(static_cast<std::uint16_t>(image.size()))
            .Raw(image)
            .Bytes();
    }();
    return bytes;
}

// The image is shared, not copied (the thumbnail test counts the bytes held).
void DecodeThumbnailGut(benchmark::State& state)
{
    QByteArray const& bytes = Thumbnail();
    for (auto _ : state) {
        CITP::Msg_MSEX_ELTH const elth(bytes);
        benchmark::DoNotOptimize(elth.GetThumbnailBuffer().constData());
    }
}

// The fields by hand and the image as a view of the message's bytes.
void DecodeThumbnailReference(benchmark::State& state)
{
    QByteArray const& bytes = Thumbnail();
    for (auto _ : state) {
        auto const* p = reinterpret_cast<unsigned char const*>(bytes.constData());
        // The result is only kept from being optimised away. It does not guard the reads below,
        // which rely on the message built by Thumbnail and its fixed offsets.
        bool const sound = std::memcmp(p, "CITP", 4) == 0 && qFromLittleEndian<quint32>(p + 8) == bytes.size();
        QString library;
        // The four id bytes are read as one number, low byte first, which is the form this
        // function turns into text.
        CITP::fromLibraryFormat(library, qFromLittleEndian<quint32>(p + 27));
        QString const format = QString::fromLatin1(bytes.constData() + 31, 4);
        std::uint16_t const width = qFromLittleEndian<quint16>(p + 35);
        std::uint16_t const height = qFromLittleEndian<quint16>(p + 37);
        std::uint16_t const size = qFromLittleEndian<quint16>(p + 39);
        // fromRawData does not copy, so the view is good only as long as the message, here a
        // static.
        QByteArray const image = QByteArray::fromRawData(bytes.constData() + 41, size);
        benchmark::DoNotOptimize(sound);
        benchmark::DoNotOptimize(width + height);
        benchmark::DoNotOptimize(image.constData());
        benchmark::DoNotOptimize(format.constData());
    }
}

// With Debug off the dump is never made: the cost is the masks' test.
void TrafficDumpOffGut(benchmark::State& state)
{
    QByteArray const& bytes = Replies()[0];
    // Looked up once outside the loop, which leaves the test of the masks as the timed part.
    Os::Log::Context const& context = CITP::MessageLogContext();
    for (auto _ : state)
        OS_LOG(context, Os::Log::Debug, "<- " << CITP::hexDump(bytes).toLatin1().constData());
}

void TrafficDumpOffReference(benchmark::State& state)
{
    QByteArray const& bytes = Replies()[0];
    // Stands in for the log masks with Debug cleared, so the branch below is not taken.
    std::atomic<unsigned short> mask{Os::Log::AllButDebug};
    for (auto _ : state) {
        if (mask.load(std::memory_order_relaxed) & Os::Log::Debug)
            benchmark::DoNotOptimize(CITP::hexDump(bytes));
        // A compiler barrier in a loop that otherwise has no visible effect.
        benchmark::ClobberMemory();
    }
}

} // namespace

// Each pair shares the name before the slash, so one name filter runs both sides.
BENCHMARK(DecodeLibrariesGut)->Name("DecodeLibraries/gut");
BENCHMARK(DecodeLibrariesReference)->Name("DecodeLibraries/reference");
BENCHMARK(DecodeThumbnailGut)->Name("DecodeThumbnail64KiB/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeThumbnailReference)->Name("DecodeThumbnail64KiB/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(TrafficDumpOffGut)->Name("TrafficDumpOff/gut");
BENCHMARK(TrafficDumpOffReference)->Name("TrafficDumpOff/reference");
