#pragma once

#include "web/skarn/webrequest_base.h"

#include <string>
#include <utility>

// A console key: its id and its name, which serves the log lines.
using webKeyEntry = std::pair<int, std::string>;

// A key of the console pressed, released or tapped from a browser: each
// posts MID_PROCESS_OSC_HARDWARE_ON and OFF to system object 1 with the key
// id and a master id.
class webRequest_Key_Base : public webRequest_Base {
public:
    // The master id of keys that name no master.
    static constexpr unsigned int NoMaster = 0xFFFF;
    // The highest master a request may name: above it the surface number
    // would be cut to 4 bits and name another master.
    static constexpr unsigned int MaxMaster = 150;

    // Registers the path on the web remote's engine with the key as its context.
    webRequest_Key_Base(char const* path, webKeyEntry* key);

    // Acts on the parameter "key" (absent: tap; "dn": press; "up": release)
    // and answers; a key is posted, and then answered, once the engine's
    // loop has read the requests that came with it.
    void handleKey(NameValueMap& parameters, Tufao::HttpServerResponse* response, webKeyEntry* key,
                   unsigned int masterId);

    // The master id of master m: surface ceil(m / 10) in bits 12 to 15, the
    // slot plus 2 below; master 0 is 0x100C.
    static unsigned int MasterId(unsigned int master);
    // Reads a decimal master number of 0 to MaxMaster; else null and the refusal's text.
    static char const* ReadMaster(std::string const& text, unsigned int& master);

    void engineStopped() override;
};

// A key that names a master playback by the parameter "master".
class webRequest_Key_Master : public webRequest_Key_Base {
public:
    using webRequest_Key_Base::webRequest_Key_Base;
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;
};

// A key of its own, with no master.
class webRequest_Key_Unique : public webRequest_Key_Base {
public:
    webRequest_Key_Unique(char const* path, webKeyEntry* key);
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;
};
