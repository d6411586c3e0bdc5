// Messages of the "fader" web socket from any browser: any bytes, handed to
// one service as its socket hands them, on a console without playbacks.
// Whatever comes, the service stays whole, a subscription waits for its
// first value, and a "set" never asks for more than full.

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/system/TestApplication.h"
#include "web/webZub/sockets/websocket_fader.h"

#include "playback/playback/pb_console.h"

#include <memory>
#include <string>

namespace {

// A console program, not its owner, whose console is known before any
// "set" asks for it, so that none waits for it. The service is kept to the
// end: its destructor logs, into contexts that go at exit.
webSocket_Fader& Service()
{
    static testsupport::TestApplication const application(L"fuzz", 0, nullptr, Desktop);
    static webSocket_Fader* const service = [] {
        Os::Key hold(pb::Console::s_s.m_lock);
        pb::Console::s_s.m_object = cloud::HObject<cloud::Object>(
            std::shared_ptr<cloud::Object>(new testsupport::TestConsole(nullptr, cloud::NoGroup)));
        return new webSocket_Fader();
    }();
    return *service;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const message(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    webSocket_Fader& service = Service();
    service.onNewMessage(message);
    for (auto const& [master, sent] : service.subscriptions()) {
        testsupport::fuzz::Check(master <= 150, "only masters 0 to 150 are subscribed");
        testsupport::fuzz::Check(sent == webSocket_Fader::NothingSent, "nothing is sent before a fader moves");
    }
    QMap<QString, QVariant> map;
    webSocket_Base::parseJSON(message.constData(), map);
    try {
        testsupport::fuzz::Check(webSocket_Fader::FaderValueOf(map) <= 0x10000, "a set asks for at most full");
    } catch (std::string const&) {
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("subscribe", R"({"master": 1, "command": "subscribe"})");
    seeds.Add("unsubscribe", R"({"master": 1, "command": "unsubscribe"})");
    seeds.Add("position", R"({"master": 12, "command": "set", "position": 255})");
    seeds.Add("percentage", R"({"master": 3, "command": "set", "percentage": 99.99, "position": 10})");
    seeds.Add("above", R"({"master": 3, "command": "set", "percentage": 100.5})");
    seeds.Add("text", R"({"master": "3", "command": "set", "position": "abc"})");
    seeds.Add("unknown", R"({"master": 151, "command": "jump"})");
    seeds.Add("nul", std::string_view("{\"master\": 1,\0 \"command\": \"subscribe\"}", 38));
}
