// A server's byte stream cut at arbitrary points: the cutter takes only whole
// messages that begin with "CITP" and declare a size it accepts, and every
// message it takes, and every piece sent as a datagram, goes through the
// dispatcher's reader.

#include "parlo/stack/citp_frame.h"
#include "parlo/stack/citp_incoming.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/parlo/CitpSamples.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace CITP;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte seeds the lengths of the pieces the rest arrives in.
    std::uint32_t cut = data[0] | 1u;
    QByteArray const stream(reinterpret_cast<char const*>(data + 1), static_cast<qsizetype>(size - 1));
    QString const peer = QStringLiteral("10.60.0.2:5000");
    QByteArray buffered;
    bool dropped = false;
    for (qsizetype at = 0; at < stream.size();) {
        cut = cut * 1103515245u + 12345u;
        qsizetype const piece = std::min<qsizetype>(1 + (cut >> 16) % 97, stream.size() - at);
        QByteArray const bytes = stream.mid(at, piece);
        at += piece;
        (void)ReadIncoming(bytes, peer, Origin::Datagram);
        if (dropped)
            continue;
        buffered += bytes;
        for (;;) {
            Frame const frame = NextFrame(buffered.left(20), buffered.size());
            if (frame.kind == Frame::NeedMore)
                break;
            if (frame.kind != Frame::Whole) {
                dropped = true;
                break;
            }
            testsupport::fuzz::Check(frame.size >= 20 && frame.size <= MaxStreamMessageSize, "a size taken whole");
            testsupport::fuzz::Check(frame.size <= buffered.size(), "more taken than buffered");
            QByteArray const message = buffered.left(frame.size);
            testsupport::fuzz::Check(message.startsWith("CITP"), "a message taken without its cookie");
            testsupport::fuzz::Check(Msg_Header::messageSize(message) == frame.size, "a size not the header's");
            buffered.remove(0, frame.size);
            (void)ReadIncoming(message, peer, Origin::Connection);
        }
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    namespace samples = testsupport::citp;
    auto add = [&](std::string name, QByteArray const& stream) {
        seeds.Add(std::move(name), std::string("\x05", 1).append(stream.toStdString()));
    };
    add("ploc", samples::StagePloc().Bytes());
    add("sinf-and-status", samples::ServerInformation12().Bytes() + samples::LayerStatus(2).Bytes());
    add("libraries-and-media", samples::Libraries(2).Bytes() + samples::Media(2).Bytes() + samples::Effects(2).Bytes());
    add("patch-and-part", samples::WashLeftPatch().Bytes() + samples::Generic(2).Bytes().left(25));
    add("size-zero", samples::MessageBuilder("MSEX").Bytes(0));
}
