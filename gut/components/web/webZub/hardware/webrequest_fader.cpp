/*
 * Reads or moves the fader of the playback on a master. handleRequest checks the master first,
 * then splits: "master" alone is a read and needs no admission, anything more is a move and must
 * pass RemoteAccess. Both ways find the playback through PlaybackOnMaster, and FaderScale converts
 * between the browser's units and the playback's. Each refusal is answered where it is found, so a
 * caller told false only returns.
 */
#include "web/webZub/hardware/webrequest_fader.h"

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_playback.h"
#include "system/qorlib/exception.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/access/webzub_log.h"
#include "web/webZub/hardware/fader_scale.h"
#include "web/webZub/keys/webrequest_key.h"

#include <QMap>
#include <QVariant>

namespace {

webRequest_Fader const faderHandler;

using webZub::FaderScale;

void RefuseFader(Tufao::HttpServerResponse* response, char const* text)
{
    OS_LOG(webZub::FaderLogContext(), Os::Log::Error, text);
    webRequest_Base::respondError(response, text);
}

pb::HPlayback PlaybackOnMaster(unsigned int masterId)
{
    // Without a local console the handle is invalid, and the caller gets an invalid playback, the
    // same as for a master that has none.
    pb::HConsole const console = pb::Console::Local(throw_off);
    return console.IsValid() ? console->PlaybackForMasterId(masterId) : pb::HPlayback();
}

} // namespace

webRequest_Fader::webRequest_Fader() : webRequest_Base(Path, webZub::EngineName, nullptr) {}

bool webRequest_Fader::ReadFader(unsigned int masterId, std::uint32_t& value)
{
    pb::HPlayback const playback = PlaybackOnMaster(masterId);
    // On false the value is left untouched, which lets handleRequest put its default there
    // beforehand.
    if (!playback.IsValid())
        return false;
    value = playback->FaderPos();
    return true;
}

bool webRequest_Fader::ReadMove(NameValueMap const& parameters, Tufao::HttpServerResponse* response,
                                std::uint32_t& value)
{
    unsigned int read = 0;
    // "position" wins when both are sent, and a bad one is refused even if "percentage" is good.
    if (auto const position = parameters.find("position"); position != parameters.end()) {
        if (!FaderScale::ReadWhole(position->second, FaderScale::FullPosition, read)) {
            RefuseFader(response, "position must be 0-255");
            return false;
        }
        // 255 gives 65536, full; 128 gives 32640.
        value = FaderScale::FaderOfPosition(read);
        return true;
    }
    if (auto const percentage = parameters.find("percentage"); percentage != parameters.end()) {
        if (!FaderScale::ReadWhole(percentage->second, FaderScale::FullPercentage, read)) {
            RefuseFader(response, "percentage must be 0-100");
            return false;
        }
        value = FaderScale::FaderOfPercentage(read);
        return true;
    }
    RefuseFader(response, "position or percentage not on request");
    return false;
}

void webRequest_Fader::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                     void const*)
{
    NameValueMap parameters;
    buildNameValueMap(request, parameters);
    auto const masterText = parameters.find("master");
    if (masterText == parameters.end()) {
        RefuseFader(response, "master not on request");
        return;
    }
    unsigned int master = 0;
    // ReadMaster returns null for a good number and otherwise the text to answer with. It accepts
    // 0, although its message says 1-150.
    if (char const* const refused = webRequest_Key_Base::ReadMaster(masterText->second, master)) {
        RefuseFader(response, refused);
        return;
    }
    // The id holds the page of ten in its top four bits and the place on it, counted from 2,
    // below: master 1 is 0x1002, master 12 is 0x2003. Master 0 has the fixed id 0x100C.
    unsigned int const masterId = webRequest_Key_Base::MasterId(master);

    // Counts every parameter, so an unknown one besides "master" makes the request a move, which
    // ReadMove then refuses.
    if (parameters.size() == 1) {
        OS_LOG(webZub::FaderLogContext(), Os::Log::Information,
               "peek at master " << masterText->second.c_str() << " fader");
        // A master without a playback reads as full.
        std::uint32_t value = FaderScale::FullFader;
        // The result may be ignored: without a playback the default stands and the reply says
        // position 255, percentage 100.
        ReadFader(masterId, value);
        unsigned int const position = FaderScale::PositionOfFader(value);
        QMap<QString, QVariant> reply;
        reply["master"] = master;
        // Taken from the position rather than the fader, so the two numbers in a reply agree:
        // fader 32640 is position 128 and 50 per cent.
        reply["percentage"] = static_cast<int>(FaderScale::PercentageOfPosition(position));
        reply["position"] = position;
        QByteArray const json = respondOkJSON(response, reply);
        OS_LOG(webZub::FaderLogContext(), Os::Log::Information, "HTTP response: " << json.constData());
        return;
    }

    // Moving acts on the stage: the remote's access decides, as for a key.
    if (!webZub::RemoteAccess::Get().Admit(request, response))
        return;
    // Read only after admission, so a browser that may not move a fader hears that before any
    // fault in its numbers.
    std::uint32_t value = 0;
    if (!ReadMove(parameters, response, value))
        return;
    // Looked up anew for the move. A master without a playback moves nothing and logs nothing, yet
    // gets the same empty reply.
    if (pb::HPlayback const playback = PlaybackOnMaster(masterId); playback.IsValid()) {
        playback->SetFaderPos(value, false, false, nullptr, -1);
        OS_LOG(webZub::FaderLogContext(), Os::Log::Information,
               "set master " << master << " fader to " << FaderScale::PercentOfFader(value) << "%");
    }
    respondNoContent(response);
}
