// A media server's replies, read from any bytes as a stream of CITP
// messages, into one enumeration and the records it hands the protocol
// manager.

#include "gearbox/protocol/citp_enumeration.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/gearbox/CitpRecords.h"
#include "testsupport/gearbox/RecordingProtocolManager.h"
#include "testsupport/parlo/CitpSamples.h"

#include <QLatin1String>

#include <string>

namespace {

// Enough for the bound of the libraries to be reached from a few messages.
constexpr int MaxMessages = 64;

} // namespace

// Cuts the input into messages by the length in each header, hands each to the reader its cookie
// names and checks the calls and requests it caused. What must hold for the whole input is checked
// after the loop. Manager, server and enumeration are built anew for each input.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const all(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    testsupport::RecordingProtocolManager manager;
    GearBox::CitpServer const server{QStringLiteral("10.0.0.2:6000"), testsupport::RecordingProtocolManager::Id(7),
                                     "10.0.0.1"};
    GearBox::CitpEnumeration enumeration;
    // Started before the first message, so a library listing at the very front of the input meets
    // an enumeration already under way.
    enumeration.Restart(CITP::Msg_MSEX_SINF(citptest::Sinf(2, u"Any", 0x01FF)));
    std::size_t requests = 0;
    bool encoded = true;
    // Takes the place of the connection: each request is encoded and counted, and nothing is sent.
    // The request comes as its base type, so the casts find the type to encode; any other type
    // leaves the bytes empty, which clears the flag below.
    GearBox::CitpSend const send = [&](CITP::Msg_MSEX const& request) {
        QByteArray bytes;
        if (auto const* geli = dynamic_cast<CITP::Msg_MSEX_GELI const*>(&request))
            bytes >> *geli;
        else if (auto const* gein = dynamic_cast<CITP::Msg_MSEX_GEIN const*>(&request))
            bytes >> *gein;
        // The size test stands first, so the header is read only from bytes long enough to hold
        // one. One bad request keeps the flag false to the end: a header that says 40 over 38
        // bytes is enough.
        encoded = encoded && bytes.size() >= CITP::Msg_MSEX::MIN_MSEX_LENGTH &&
                  CITP::Msg_Header::messageSize(bytes) == static_cast<unsigned int>(bytes.size());
        ++requests;
    };

    qsizetype at = 0;
    // Fewer bytes than a header at the end are left unread. A message passed over by a continue
    // still counts towards the limit.
    for (int messages = 0; at + CITP::Msg_Header::Length <= all.size() && messages < MaxMessages; ++messages) {
        // With 100 bytes left, a stated length of 500 or of 0 becomes 100. The loop condition
        // leaves at least a header's length here, so the position moves on in every round.
        unsigned int length = CITP::Msg_Header::messageSize(all.mid(at));
        // A length that does not fit: the rest is the last message.
        if (length < CITP::Msg_Header::Length || length > all.size() - at)
            length = static_cast<unsigned int>(all.size() - at);
        QByteArray const bytes = all.mid(at, length);
        // Moved on before the message is read, so that a continue goes to the next message and not
        // to the same one again.
        at += length;
        QString const cookie = CITP::Msg_MSEX::GetCookie(bytes);
        // Both counts are taken before the reply is handled, so the checks below measure what this
        // one message caused and not the sum so far.
        std::size_t const callsBefore = manager.Calls().size();
        std::size_t const requestsBefore = requests;
        std::size_t entries = 0;
        if (cookie == QLatin1String("ELIn")) {
            CITP::Msg_MSEX_ELIN const elin(bytes);
            if (!elin.IsValid())
                continue;
            entries = elin.GetLibraries().size();
            enumeration.LibraryInfo(manager, server, 2, elin, send);
            // A listing of 3 libraries may cause up to 6 requests, and an empty one none.
            testsupport::fuzz::Check(requests - requestsBefore <= 2 * entries, "at most two requests an entry");
        } else if (cookie == QLatin1String("MEIn")) {
            CITP::Msg_MSEX_MEIN const mein(bytes);
            if (!mein.IsValid())
                continue;
            GearBox::ReportMediaInfo(manager, server, mein);
        } else if (cookie == QLatin1String("EEIn")) {
            CITP::Msg_MSEX_EEIN const eein(bytes);
            if (!eein.IsValid())
                continue;
            GearBox::ReportEffectInfo(manager, server, eein);
        } else if (cookie == QLatin1String("GLEI")) {
            CITP::Msg_MSEX_GLEI const glei(bytes);
            if (!glei.IsValid())
                continue;
            GearBox::ReportGenericInfo(manager, server, glei);
        } else if (cookie == QLatin1String("ELUp")) {
            CITP::Msg_MSEX_ELUP const elup(bytes);
            if (!elup.IsValid())
                continue;
            enumeration.LibraryUpdated(manager, server, elup, send);
            // Exactly one call is due here, whether or not the library was listed before, so the
            // looser check at the end of the loop is skipped.
            testsupport::fuzz::Check(manager.Calls().size() == callsBefore + 1, "an update removes its library");
            testsupport::fuzz::Check(requests - requestsBefore <= 2, "and asks for it again at most twice");
            continue;
        }
        // A message with a cookie not named above gets here too, without having called anything.
        testsupport::fuzz::Check(manager.Calls().size() <= callsBefore + 1, "one record a reply at most");
    }
    testsupport::fuzz::Check(encoded, "every request is whole");
    testsupport::fuzz::Check(enumeration.Libraries() <= GearBox::CitpEnumeration::MaxLibraries, "libraries bounded");
    for (GearBox::MediaLibraries const& libraries : manager.Libraries()) {
        testsupport::fuzz::Check(!libraries.GetLibraries().empty(), "no empty listing handed over");
        for (GearBox::MediaLibrary const& library : libraries.GetLibraries())
            testsupport::fuzz::Check(library.GetMajorVersion() == 1 &&
                                         library.GetUrl().find("&libtype=") != std::string::npos,
                                     "a library of MSEX 1 with its URL");
    }
    for (GearBox::MediaElements const& elements : manager.Elements()) {
        // Each non-empty map adds 1. A sum of 0 would be a record without elements, and 2 or 3 one
        // that mixes kinds; both fail.
        int const kinds = !elements.GetMediaElementMap().empty() + !elements.GetEffectElementMap().empty() +
                          !elements.GetGenericElementMap().empty();
        testsupport::fuzz::Check(kinds == 1, "the elements of one kind");
        // The map's key and the number inside the element are separate values, so they are
        // compared as well as bounded.
        for (auto const& [number, element] : elements.GetMediaElementMap())
            testsupport::fuzz::Check(number <= 255 && element.GetNumber() == number, "an element under its number");
    }
    return 0;
}

// Messages are simply joined end to end, since the target finds their borders from the headers.
void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    using namespace testsupport::citp;
    std::string all;
    for (std::uint8_t minor = 0; minor <= 2; ++minor) {
        all += Libraries(minor).Bytes().toStdString();
        all += Media(minor).Bytes().toStdString();
    }
    // Effects and generic elements start at minor version 1, while the libraries and media above
    // start at 0.
    for (std::uint8_t minor = 1; minor <= 2; ++minor) {
        all += Effects(minor).Bytes().toStdString();
        all += Generic(minor).Bytes().toStdString();
    }
    seeds.Add("replies", all);
    // The listings, the update and the media reply share one enumeration here. The media reply
    // gives number 2 twice, as "Clip" and as "Again", so a repeated number is met from the start.
    seeds.Add("tree", (citptest::Elin(2, 1, {{1, 1, 0, 0, 3, 2}, {1, 2, 0, 0, 1, 0}}) +
                       citptest::Elin(2, 1, {{2, 1, 1, 0, 1, 1}}) + citptest::Elup(2, 1, {1, 1, 0, 0}, 0x3F) +
                       citptest::Mein(2, 1, {{1, u"NO_SELECTION", 0}, {2, u"Clip"}, {2, u"Again"}}))
                          .toStdString());
    // The update stands alone, so it names a library that no listing has announced.
    seeds.Add("update", citptest::Elup(1, 2, {2, 1, 3, 0}, 1).toStdString());
}
