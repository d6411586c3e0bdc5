#pragma once

// Header-only: include from tests that link libplayback; the program's
// build names the reference coder in GUT_LIVE_FEEDBACK_REFERENCE.

#include "playback/playback/feedback/feedback_data.h"
#include "playback/playback/feedback/live_packet.h"
#include "testsupport/system/PeerProgram.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// A record as live_feedback_reference.py writes it: every carried field, a
// "none" guid as "none", a float as the bits of what a receiver holds: of a
// record that is to be sent, the value after its trip in 16.16.
inline std::string CanonicalRecord(std::uint16_t device, pb::fb::ParamFeedbackData const& r, bool toBeSent = false)
{
    auto guid = [](cloud::Guid const& g) {
        if (!g.IsValid())
            return std::string("none");
        char text[32];
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x:%u", g.Node()[0], g.Node()[1], g.Node()[2],
                      g.Node()[3], g.Node()[4], g.Node()[5], g.Serial());
        return std::string(text);
    };
    auto received = [toBeSent](float v) {
        char text[16];
        float const held = toBeSent ? pb::fb::live::FromFixed(pb::fb::live::ToFixed(v)) : v;
        std::snprintf(text, sizeof text, "%08x", std::bit_cast<std::uint32_t>(held));
        return std::string(text);
    };
    std::ostringstream out;
    out << device << ' ' << r.funcId << ' ' << r.feature << ' ' << r.value << ' ' << r.totalVal << ' ' << r.unitId
        << ' ' << r.dataFlags << ' ' << guid(r.playsetId) << ' ' << r.itemId << ' ' << r.paletteId << ' ' << r.plotId
        << ' ' << r.colorChannel << ' ' << r.fadeType << ' ' << guid(r.autoupdatePlaysetId) << ' ' << r.autoupdateItemId
        << ' ' << r.autoupdatePaletteId << ' ' << r.numEffects;
    for (unsigned int i = 0; i < r.numEffects && i < pb::fb::MaxEffects; ++i) {
        pb::fb::EffectFeedbackData const& e = r.effects[i];
        pb::fb::EffectMetrics const& m = r.MetricsOf(i);
        out << ' ' << guid(e.playSetId) << ' ' << e.itemId << ' ' << e.paletteId << ' ' << int(e.bounce) << ' '
            << int(e.reverse) << ' ' << (e.timer & 15) << ' ' << m.tableId << ' ' << m.size << ' ' << m.period << ' '
            << received(m.active) << ' ' << received(m.offset) << ' ' << unsigned(m.nShots);
    }
    return out.str();
}

// One datagram as the reference decoder read it.
struct ReferenceDatagram {
    bool complete = false;
    // "H numParams first devices", "-" for an absent slot, "P<mode> <slots>
    // [g<groups>] [M<mode> <slots>]..." for a present one, "E", or "fault ...".
    std::vector<std::string> items;
    std::vector<std::string> records;
    std::vector<std::uint8_t> bytes;
};

namespace detail {

inline std::vector<std::string> Strings(QJsonValue const& value)
{
    std::vector<std::string> out;
    for (QJsonValue const& v : value.toArray())
        out.push_back(v.toString().toStdString());
    return out;
}

inline std::vector<QJsonObject> RunReference(std::vector<std::string> const& arguments)
{
    std::string output;
    if (RunPeerProgram("/usr/bin/python3", arguments, output) != 0)
        return {};
    std::vector<QJsonObject> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return lines;
}

} // namespace detail

// The datagrams, from their message type on, through the reference decoder;
// empty when Python could not run it.
inline std::vector<ReferenceDatagram> ReferenceDecode(std::vector<std::vector<std::uint8_t>> const& datagrams)
{
    char path[] = "/tmp/gut-live-feedback-XXXXXX";
    int const fd = ::mkstemp(path);
    if (fd < 0)
        return {};
    std::string text;
    for (std::vector<std::uint8_t> const& d : datagrams) {
        for (std::uint8_t b : d) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", b);
            text += hex;
        }
        text += '\n';
    }
    bool const written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    std::vector<QJsonObject> lines;
    if (written)
        lines = detail::RunReference({GUT_LIVE_FEEDBACK_REFERENCE, "decode", path});
    ::unlink(path);
    std::vector<ReferenceDatagram> out;
    for (std::size_t i = 0; i < lines.size() && i < datagrams.size(); ++i)
        out.push_back({lines[i]["complete"].toBool(), detail::Strings(lines[i]["items"]),
                       detail::Strings(lines[i]["records"]), datagrams[i]});
    return out;
}

// `count` random datagrams of the reference encoder, which codes with every
// mode, and the records each carries.
inline std::vector<ReferenceDatagram> ReferenceEncode(unsigned int seed, unsigned int count)
{
    std::vector<ReferenceDatagram> out;
    for (QJsonObject const& line :
         detail::RunReference({GUT_LIVE_FEEDBACK_REFERENCE, "encode", std::to_string(seed), std::to_string(count)})) {
        QByteArray const bytes = QByteArray::fromHex(line["hex"].toString().toLatin1());
        out.push_back({true, {}, detail::Strings(line["records"]), {bytes.begin(), bytes.end()}});
    }
    return out;
}

} // namespace testsupport
