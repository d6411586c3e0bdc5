#include "web/webZub/keys/webrequest_key.h"

#include "system/application/gutapplication.h"
#include "system/messaging/message_types.h"
#include "web/skarn/skarn_log.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/access/webzub_log.h"

#include <QAbstractEventDispatcher>
#include <QPointer>

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

struct KeyRow {
    char const* word;
    char const* name;
    int id;
};

// In registration order.
KeyRow const masterKeys[] = {
    {"choose", "CHOOSE", 70},  {"go", "GO", 71},       {"pause", "PAUSE", 72},
    {"goback", "GO BACK", 73}, {"flash", "FLASH", 74},
};

KeyRow const singleKeys[] = {
    {"live", "LIVE", 43},
    {"scene", "SCENE", 44},
    {"cue", "CUE", 45},
    {"macro", "MACRO", 48},
    {"list", "LIST", 46},
    {"page", "PAGE", 47},
    {"delete", "DELETE", 34},
    {"move", "MOVE", 33},
    {"copy", "COPY", 32},
    {"update", "UPDATE", 29},
    {"merge", "MERGE", 30},
    {"record", "RECORD", 31},
    {"setup", "SETUP", 26},
    {"goto", "GOTO", 68},
    {"set", "SET", 25},
    {"fan", "FAN", 24},
    {"open", "OPEN", 28},
    {"intensity", "INTENSITY", 37},
    {"position", "POSITION", 38},
    {"colour", "COLOUR", 39},
    {"beam", "BEAM", 40},
    {"effect", "EFFECT", 41},
    {"time", "TIME", 42},
    {"group", "GROUP", 36},
    {"fixture", "FIXTURE", 35},
    {"backspace", "BACKSPACE", 17},
    {"slash", "SLASH", 11},
    {"minus", "MINUS", 12},
    {"plus", "PLUS", 13},
    {"seven", "SEVEN", 7},
    {"eight", "EIGHT", 8},
    {"nine", "NINE", 9},
    {"thru", "THRU", 14},
    {"four", "FOUR", 4},
    {"five", "FIVE", 5},
    {"six", "SIX", 6},
    {"full", "FULL", 15},
    {"one", "ONE", 1},
    {"two", "TWO", 2},
    {"three", "THREE", 3},
    {"at", "AT", 16},
    {"zero", "ZERO", 0},
    {"period", "PERIOD", 10},
    {"enter", "ENTER", 18},
    {"h1", "H1", 143},
    {"h2", "H2", 144},
    {"h3", "H3", 145},
    {"h4", "H4", 146},
    {"h5", "H5", 147},
    {"h6", "H6", 148},
    {"h7", "H7", 149},
    {"h8", "H8", 150},
    {"h9", "H9", 151},
    {"h10", "H10", 152},
    {"h11", "H11", 153},
    {"h12", "H12", 154},
    {"highlight", "HIGHLIGHT", 49},
    {"blind", "BLIND", 50},
    {"clear", "CLEAR", 51},
    {"left", "LEFT", 19},
    {"right", "RIGHT", 20},
    {"up", "UP", 21},
    {"down", "DOWN", 22},
    {"back", "BACK", 54},
    {"all", "ALL", 53},
    {"next", "NEXT", 52},
    {"iwheelup", "INTENSITY UP", 59},
    {"iwheeldown", "INTENSITY DN", 60},
    {"mainchoose", "MAIN CHOOSE", 70},
    {"dbo", "DEAD BLACK OUT TOGGLE", 77},
    {"restore", "RESTORE", 81},
    {"rate", "RATE TOGGLE", 82},
    {"nextpage", "NEXT PAGE", 78},
    {"backpage", "BACK PAGE", 79},
    {"assert", "ASSERT", 69},
    {"release", "RELEASE", 67},
    {"wex", "WEX", 23},
    {"skipfwd", "SKIP FWD", 65},
    {"skipback", "SKIP BACK", 66},
    {"mainback", "MAIN BACK", 64},
    {"mainhalt", "MAIN HALT", 63},
    {"maingo", "MAIN GO", 62},
};

// The handlers and their keys, made as the plug-in loads and gone as it unloads.
struct KeyHandlers {
    KeyHandlers()
    {
        for (KeyRow const& row : masterKeys)
            handlers.push_back(std::make_unique<webRequest_Key_Master>(PathOf(row).c_str(), EntryOf(row)));
        for (KeyRow const& row : singleKeys)
            handlers.push_back(std::make_unique<webRequest_Key_Unique>(PathOf(row).c_str(), EntryOf(row)));
    }
    static std::string PathOf(KeyRow const& row) { return std::string("/zub/hardware/") + row.word; }
    webKeyEntry* EntryOf(KeyRow const& row) { return &entries.emplace_back(row.id, row.name); }

    // A deque keeps each entry where it was made: its address is a registration's context.
    std::deque<webKeyEntry> entries;
    std::vector<std::unique_ptr<webRequest_Key_Base>> handlers;
};

KeyHandlers const keyHandlers;

// The keys pressed in one turn of the engine's loop, sent to the console
// together once the turn's other requests are read, and only then answered:
// the console is woken once a turn rather than once a key, and no browser
// hears of its key before the console has it. Each service thread has its own.
class KeyTurn {
public:
    static KeyTurn& OfThisThread()
    {
        thread_local KeyTurn turn;
        return turn;
    }

    void Add(std::span<Gut::Message const> messages, Tufao::HttpServerResponse* response)
    {
        m_messages.insert(m_messages.end(), messages.begin(), messages.end());
        m_answers.emplace_back(response);
        if (m_due)
            return;
        // Queued: the loop reads the requests already waiting before it comes to it.
        QAbstractEventDispatcher* const loop = QAbstractEventDispatcher::instance();
        m_due = loop && QMetaObject::invokeMethod(
                            loop, [this] { Send(); }, Qt::QueuedConnection);
        // With no loop to come back, at once.
        if (!m_due)
            Send();
    }

    // Posts every key held, in the order pressed, then answers those still asking.
    void Send()
    {
        m_due = false;
        if (!m_messages.empty())
            Os::Post(std::span<Gut::Message const>(m_messages), Critical);
        m_messages.clear();
        std::swap(m_answers, m_answering);
        for (QPointer<Tufao::HttpServerResponse> const& response : m_answering)
            if (response)
                webRequest_Base::respondNoContent(response);
        m_answering.clear();
    }

private:
    bool m_due = false;
    std::vector<Gut::Message> m_messages;
    // A browser that hung up has no answer to wait for; its key still goes.
    std::vector<QPointer<Tufao::HttpServerResponse>> m_answers;
    std::vector<QPointer<Tufao::HttpServerResponse>> m_answering;
};

// The one parameter handleKey reads, found in place: a tap, which names no
// "key", makes no map.
webRequest_Base::NameValueMap KeyParameter(Tufao::HttpServerRequest* request)
{
    webRequest_Base::NameValueMap parameters;
    std::string value;
    if (webRequest_Base::findRequestValue(request, "key", value))
        parameters.emplace("key", std::move(value));
    return parameters;
}

} // namespace

webRequest_Key_Base::webRequest_Key_Base(char const* path, webKeyEntry* key)
    : webRequest_Base(path, webZub::EngineName, key)
{}

void webRequest_Key_Base::handleKey(NameValueMap& parameters, Tufao::HttpServerResponse* response, webKeyEntry* key,
                                    unsigned int masterId)
{
    auto const found = parameters.find("key");
    unsigned int const code = static_cast<unsigned int>(key->first);
    Gut::Message const on{Gut::MID_PROCESS_OSC_HARDWARE_ON, code, masterId};
    Gut::Message const off{Gut::MID_PROCESS_OSC_HARDWARE_OFF, code, masterId};
    KeyTurn& turn = KeyTurn::OfThisThread();
    if (found == parameters.end()) {
        OS_LOG(webZub::KeysLogContext(), Os::Log::Information, "tap " << key->second.c_str() << " key");
        // Down then up: the console reads them in this order.
        Gut::Message const tap[] = {on, off};
        turn.Add(tap, response);
    } else if (found->second == "dn") {
        OS_LOG(webZub::KeysLogContext(), Os::Log::Information, key->second.c_str() << " key DOWN");
        turn.Add({&on, 1}, response);
    } else if (found->second == "up") {
        OS_LOG(webZub::KeysLogContext(), Os::Log::Information, key->second.c_str() << " key UP");
        turn.Add({&off, 1}, response);
    } else {
        OS_LOG(webZub::KeysLogContext(), Os::Log::Error, "up/dn not sent on request");
        respondError(response, "up/dn not sent on request");
    }
}

void webRequest_Key_Base::engineStopped()
{
    // Nothing pressed is left behind by a stopping engine.
    KeyTurn::OfThisThread().Send();
}

unsigned int webRequest_Key_Base::MasterId(unsigned int master)
{
    if (master == 0)
        return 0x100C;
    return ((((master + 9) / 10) << 12) & 0xFFFF) | ((master - 1) % 10 + 2);
}

char const* webRequest_Key_Base::ReadMaster(std::string const& text, unsigned int& master)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return "master must be a number";
    // Leading zeros are no larger number; more digits than that are.
    std::size_t const first = std::min(text.find_first_not_of('0'), text.size());
    if (text.size() - first > 3)
        return "master must be 1-150";
    master = first == text.size() ? 0 : static_cast<unsigned int>(std::stoul(text.substr(first)));
    return master > MaxMaster ? "master must be 1-150" : nullptr;
}

void webRequest_Key_Master::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                          void const* context)
{
    if (!webZub::RemoteAccess::Get().Admit(request, response))
        return;
    std::string masterText;
    if (!findRequestValue(request, "master", masterText)) {
        OS_LOG(webserv::SkarnLogContext(), Os::Log::Error, "master not on request");
        respondError(response, "master not on request");
        return;
    }
    unsigned int master = 0;
    if (char const* const refused = ReadMaster(masterText, master)) {
        OS_LOG(webZub::KeysLogContext(), Os::Log::Error, refused);
        respondError(response, refused);
        return;
    }
    auto const* const key = static_cast<webKeyEntry const*>(context);
    webKeyEntry named(key->first, key->second + " MASTER " + masterText);
    NameValueMap parameters = KeyParameter(request);
    handleKey(parameters, response, &named, MasterId(master));
}

webRequest_Key_Unique::webRequest_Key_Unique(char const* path, webKeyEntry* key) : webRequest_Key_Base(path, key) {}

void webRequest_Key_Unique::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                          void const* context)
{
    if (!webZub::RemoteAccess::Get().Admit(request, response))
        return;
    NameValueMap parameters = KeyParameter(request);
    // Only the handler's own registration hands it this context.
    handleKey(parameters, response, static_cast<webKeyEntry*>(const_cast<void*>(context)), NoMaster);
}
