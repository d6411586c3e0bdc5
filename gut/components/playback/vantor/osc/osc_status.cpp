// The status the controller mirrors to its peers: LEDs, faders, cues, scenes
// and texts, each built into a message for the next cycle's output.

#include "playback/vantor/osc/osc_text_message.h"
#include "playback/vantor/osc/osccontroller.h"

#include "playback/playback/pb_surface.h"
#include "system/application/gutapplication.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

namespace pb {

namespace {

#define STATUS_LOG(severity, message) OS_LOG(OscControllerLogContext(), severity, message)

// The LED rows' key codes are the address table's.
OscController::OSC_ADDRESS LedRowOf(unsigned short keyCode)
{
    // The scan takes both end rows in and returns the first match, so a key code found in two LED
    // rows always resolves to the lower one. SendLED needs it only for an LED it has not seen yet,
    // because the row is then kept in m_ledMap.
    for (std::uint32_t row = OscController::OSC_STATUS_LED_DBO; row <= OscController::OSC_STATUS_LED_H12; ++row)
        if (OscController::oscAddressTable[row].keyCode == keyCode)
            return static_cast<OscController::OSC_ADDRESS>(row);
    return OscController::OSC_NULL;
}

bool Blinks(int state)
{
    // Of the states 0 to 7 these are the ones with bit 1 set. The four state bits of an LED
    // message can also carry 10, 11, 14 and 15, which do not blink.
    return state == 2 || state == 3 || state == 6 || state == 7;
}

// The text type's row; OSC_NULL for a type that has none.
OscController::OSC_ADDRESS TextRowOf(std::uint32_t type)
{
    if (type == OscTextMessage::OSC_TEXT_COMMANDLINE)
        return OscController::OSC_STATUS_COMMANDLINE;
    // Type 0 has been dealt with above, so type - 1 cannot wrap. The types 1 to 34 map by offset
    // alone: type 11 lands ten rows after the first encoder wheel label. The address table must
    // therefore keep these rows in the order of the types.
    if (type <= OscTextMessage::OSC_TEXT_H12_LINE2)
        return static_cast<OscController::OSC_ADDRESS>(OscController::OSC_STATUS_ENCODERWHEEL1_LABEL + type - 1);
    if (type <= OscTextMessage::OSC_TEXT_CHATLINE3)
        return static_cast<OscController::OSC_ADDRESS>(OscController::OSC_STATUS_CHATLINE1 + type -
                                                       OscTextMessage::OSC_TEXT_CHATLINE1);
    return OscController::OSC_NULL;
}

std::unique_ptr<oscpkt::Message> TextMessage(OscController::OSC_ADDRESS row, QString const& text)
{
    auto message = std::make_unique<oscpkt::Message>(OscController::getOscAddressString(row));
    message->pushStr(text.toLatin1().toStdString());
    return message;
}

std::string Printed(char const* format, auto... values)
{
    char text[160];
    // snprintf returns the length the whole text would have had, or a negative number on an error.
    // The clamp turns that into at most 159 characters, or an empty string, so the copy never runs
    // past the buffer.
    int const n = std::snprintf(text, sizeof text, format, values...);
    return std::string(text, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1)));
}

} // namespace

void OscController::qForOutput(std::unique_ptr<oscpkt::Message> message)
{
    // Callers such as ProcessOscTxt and the refresh handlers already hold m_lock when they get
    // here, so it has to stay a lock that one thread can take more than once.
    Os::Key const hold(m_lock);
    m_outQueue.push_back(std::move(message));
}

// Keeps the last state of each key and master pair and queues a message only when that state is
// new or different. The map is updated even while output is off, so that a later refresh can
// report the current state.
void OscController::SendLED(unsigned short keyCode, unsigned short masterId, int state)
{
    Os::Key const hold(m_lock);
    auto found = m_ledMap.find({keyCode, masterId});
    if (found == m_ledMap.end()) {
        OSC_ADDRESS const row = LedRowOf(keyCode);
        if (row == OSC_NULL) {
            STATUS_LOG(Os::Log::Debug,
                       "unmapped LED status for p=" << keyCode << " um=" << MasterNumber(masterId) << " s=" << state);
            return;
        }
        found = m_ledMap.emplace(LedKey{keyCode, masterId}, LedValue{state, row}).first;
        // A walk under way starts again, so that it reaches the new LED too.
        if (m_ledRefreshPos != m_ledMap.end())
            m_ledRefreshPos = m_ledMap.begin();
        STATUS_LOG(Os::Log::Debug, "initial LED status for p=" << keyCode << " (" << getDescription(row)
                                                               << ") um=" << MasterNumber(masterId) << " s=" << state);
    } else if (found->second.first != state) {
        STATUS_LOG(Os::Log::Debug, "change LED status for p=" << keyCode << " (" << getDescription(found->second.second)
                                                              << ") um=" << MasterNumber(masterId) << " s=" << state);
        found->second.first = state;
    } else {
        return;
    }
    SendLED(found->first, found->second);
}

void OscController::SendLED(FpLedMessage const& message)
{
    // Without a controller the message is dropped here, because Get would throw.
    if (!Is())
        return;
    OscController& controller = Get();
    std::uint32_t const words[2] = {message.GetData1(), message.GetData2()};
    // A second word of 0 is none.
    for (std::uint32_t const word : std::span(words, words[1] == 0 ? 1 : 2)) {
        // Bits 0 to 11 hold the key code, 12 to 27 the master id and 28 to 31 the state. For
        // example 0x1FFFF025 gives key 37, master 0xFFFF and state 1.
        auto const keyCode = static_cast<unsigned short>(word & 0xFFF);
        auto const masterId = static_cast<unsigned short>(word >> 12 & 0xFFFF);
        int const state = static_cast<int>(word >> 28);
        STATUS_LOG(Os::Log::Debug, "got LED=" << keyCode << " master=" << (word >> 12) << " state=" << state);
        controller.SendLED(keyCode, masterId, state);
    }
}

void OscController::SendLED(LedKey const& key, LedValue const& value)
{
    if (!m_outputEnabled.load())
        return;
    char const* const address = getOscAddressString(value.second);
    // The master id 0xFFFF stands for an LED that belongs to no master, and its address goes out
    // bare. Otherwise the master's number is appended, so master 3 adds "/3". Either way a state
    // other than 0 is sent as 1.0.
    if (key.second == 0xFFFF)
        SendLED(address, value.first != 0);
    else
        SendLED(address, static_cast<unsigned short>(MasterNumber(key.second)), value.first != 0);
}

void OscController::SendLED(char const* address, bool lit)
{
    auto message = std::make_unique<oscpkt::Message>(address);
    message->pushFloat(lit ? 1.0f : 0.0f);
    qForOutput(std::move(message));
}

void OscController::SendLED(char const* address, unsigned short master, bool lit)
{
    auto message = std::make_unique<oscpkt::Message>(std::string(address) + "/" + std::to_string(master));
    message->pushFloat(lit ? 1.0f : 0.0f);
    qForOutput(std::move(message));
}

void OscController::iterateFlashLEDs(bool on)
{
    Os::Key const hold(m_lock);
    // The stored states stay as they are, so a blinking LED goes on blinking until SendLED changes
    // its state. The 5 only has to differ from 0, since the peers get nothing finer than lit or
    // dark.
    for (auto const& [key, value] : m_ledMap)
        if (Blinks(value.first))
            SendLED(key, LedValue{on ? 5 : 0, value.second});
}

// Scales a position to 0 to 255 and remembers it per master, so that moves too small to change the
// result are dropped. Position 32,768 gives 128, and so does 32,640.
void OscController::HandleFaderXponderValue(std::uint32_t master, std::uint32_t position)
{
    // 255 steps of 255 reach 65,025; the last 255 positions below full would
    // give 256, which no fader value is.
    std::uint32_t const value = position >= 0x10000 ? 255 : std::min<std::uint32_t>(position / 255, 255);
    Os::Key const hold(m_lock);
    auto const known = m_faderValues.find(master);
    if (known != m_faderValues.end() && known->second == value)
        return;
    m_faderValues[master] = value;
    // A newer value replaces one still waiting for the same master, so a fast move does not pile
    // up messages. With output off the value is only remembered, for a later refresh.
    if (m_outputEnabled.load())
        m_faderOut[master] = value;
}

void OscController::rxPlaybackChanged(pb::HPlayback const& playback, int change)
{
    if (change != Playback::NotifyFaderMoved || !playback.IsValid())
        return;
    std::uint32_t const position = playback->FaderPos();
    // One playback can sit on several masters and surfaces, and each of those masters reports the
    // same position.
    for (cloud::HConstObject<Surface> const& surface : Surface::ConstSurfaces())
        if (surface.IsValid())
            for (pb::MasterId const id : surface->MasterIds(playback))
                HandleFaderXponderValue(MasterNumber(id), position);
}

void OscController::sendFADER(std::uint32_t master, std::uint32_t value)
{
    auto message = std::make_unique<oscpkt::Message>(std::string(getOscAddressString(OSC_HARDWARE_FADER)) + "/" +
                                                     std::to_string(master));
    message->pushFloat(static_cast<float>(value));
    qForOutput(std::move(message));
}

// Cue and list travel in the address itself, and the message has no arguments. For list 2 and cue
// 5.5, OSC_MSC_LOAD appends "/5.500000/2/5.500000", OSC_MSC_TIMED_GO puts "/0" in front of that,
// and the standby rows append just "/2".
void OscController::SendCue(OSC_ADDRESS row, int list, float cue)
{
    if (!m_outputEnabled.load())
        return;
    STATUS_LOG(Os::Log::Information,
               "SEND: " << getDescription(row) << " CueList " << list << " Cue " << Printed("%f", cue).c_str());
    double const c = cue;
    std::string tail;
    switch (row) {
    case OSC_MSC_OPEN_PATH:
        tail = Printed("/%f", c);
        break;
    case OSC_MSC_LOAD:
        tail = Printed("/%f/%d/%f", c, list, c);
        break;
    case OSC_MSC_STANDBY_PLUS:
    case OSC_MSC_STANDBY_MINUS:
        tail = Printed("/%d", list);
        break;
    case OSC_MSC_TIMED_GO:
        tail = Printed("/0/%f/%d/%f", c, list, c);
        break;
    default:
        tail = Printed("/%d/%d.%f", 0, list, c);
        break;
    }
    qForOutput(std::make_unique<oscpkt::Message>(getOscAddressString(row) + tail));
}

void OscController::SendScene(OSC_ADDRESS row, int scene)
{
    if (!m_outputEnabled.load())
        return;
    qForOutput(std::make_unique<oscpkt::Message>(getOscAddressString(row) + Printed("/%d/%d", 1, scene)));
    STATUS_LOG(Os::Log::Information, "SEND: " << getDescription(row) << " Scene " << scene);
}

void OscController::Recv_console_led_refresh()
{
    STATUS_LOG(Os::Log::Information, "RECV: " << getDescription(OSC_COMMAND_CONSOLELEDREFRESH));
    Os::Key const hold(m_lock);
    // This only rewinds the walk, and the LEDs follow as it advances. A position at the end of the
    // map means that no walk is under way, which is also the result when the map is empty.
    m_ledRefreshPos = m_ledMap.begin();
}

void OscController::Recv_console_fader_refresh()
{
    STATUS_LOG(Os::Log::Information, "RECV: " << getDescription(OSC_COMMAND_CONSOLEFADERREFRESH));
    Os::Key const hold(m_lock);
    // The values come from m_faderValues, which has every master seen so far, and not from
    // m_faderOut, which has just the pending changes.
    for (auto const& [master, value] : m_faderValues)
        sendFADER(master, value);
}

void OscController::Recv_console_refresh_all()
{
    STATUS_LOG(Os::Log::Information, "RECV: " << getDescription(OSC_COMMAND_REFRESHALL));
    // Holding the lock over all three parts keeps other threads from changing a value halfway
    // through. Faders and texts are queued at once, while the LEDs are left to the walk.
    Os::Key const hold(m_lock);
    Recv_console_fader_refresh();
    Recv_console_led_refresh();
    for (auto const& [row, text] : m_lastText)
        qForOutput(TextMessage(row, text));
}

void OscController::ProcessOscTxt(OscTextMessage const* message)
{
    OscController& controller = Get();
    OSC_ADDRESS const row = TextRowOf(message->GetType());
    if (row == OSC_NULL)
        return;
    QString const chunk = message->GetText();
    Os::Key const hold(controller.m_lock);
    // Chunks add up until an empty one clears the text, and the whole text so far is queued each
    // time. After a clear, "Channel 12" arrives as "Channel" and " 12", and the peers see
    // "Channel" and then "Channel 12".
    QString& text = controller.m_lastText[row];
    if (chunk.isEmpty())
        text.clear();
    else
        text += chunk;
    // A sender that never clears keeps its latest characters, and every
    // datagram its text goes in stays within one Ethernet frame.
    if (text.size() > MaxText)
        text = text.right(MaxText);
    controller.qForOutput(TextMessage(row, text));
}

OscTextMessage::OscTextMessage(OSC_TEXT_TYPE type, QString const& text) : Gut::Message(Gut::MID_OSC_TEXT_MESSAGE, 0, 0)
{
    // Slots past the end of the text stay 0, which GetText reads as the end. A NUL inside the text
    // becomes a space below, so it cannot end the text early.
    std::uint32_t bytes[ChunkSize] = {};
    for (int i = 0; i < ChunkSize && i < text.size(); ++i) {
        std::uint32_t const code = text.at(i).unicode();
        // Printable ASCII as the default locale's isprint has it.
        bytes[i] = code >= 0x20 && code < 0x7F ? code : 0x20;
    }
    // The type takes the low byte, three characters follow it and four go in the second word. "Go"
    // with type 0 gives 0x006F4700 and 0.
    SetData1((type & 0xFF) | bytes[0] << 8 | bytes[1] << 16 | bytes[2] << 24);
    SetData2(bytes[3] | bytes[4] << 8 | bytes[5] << 16 | bytes[6] << 24);
}

QString OscTextMessage::GetText() const
{
    std::uint32_t const words[2] = {GetData1() >> 8, GetData2()};
    QString text;
    for (int i = 0; i < ChunkSize; ++i) {
        std::uint32_t const byte = i < 3 ? words[0] >> (8 * i) & 0xFF : words[1] >> (8 * (i - 3)) & 0xFF;
        if (byte == 0)
            break;
        text += QChar(static_cast<char16_t>(byte));
    }
    return text;
}

void OscTextMessage::SendMessages(OSC_TEXT_TYPE type, QString const& text)
{
    qsizetype at = 0;
    // The body runs once even for an empty text, and that single empty chunk is what clears the
    // text at the receiver. A text of 14 characters makes exactly two chunks, with no empty third
    // one to wipe it.
    do {
        Os::Post(OscTextMessage(type, text.mid(at, ChunkSize)), Critical);
        at += ChunkSize;
    } while (at < text.size());
}

} // namespace pb
