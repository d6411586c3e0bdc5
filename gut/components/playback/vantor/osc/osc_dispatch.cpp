/*
 * Turns received OSC packets into console actions. A packet is split into messages; each address
 * is looked up in oscAddressTable, its arguments are collected according to the row's type
 * letters, and a switch on the row calls one handler. The handlers check ranges and platform
 * support, log and drop what does not fit, and mostly post a message for other code to act on. Two
 * go another way: fader moves are stored under m_lock for the cycle in osc_cycle.cpp to apply, and
 * the rate wheel is set directly. ProcessOscCommand is the other end, handing a command with its
 * list id and cue to a playback.
 */
#include "playback/vantor/osc/osccontroller.h"

#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_wing_detector.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/programming/midimapper/lumadex_midi_mapper.h"
#include "playback/playback/pb_ccontroller.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_system.h"
#include "system/application/gutapplication.h"
#include "system/keyinput/fid.h"
#include "system/keyinput/messagemapper.h"
#include "system/messaging/message_types.h"
#include "system/os/osplatform.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace pb {

namespace {

#define OSC_LOG(severity, message) OS_LOG(OscControllerLogContext(), severity, message)

// These three are positions in PublicDirectory::parray, used by FindInDirectory.
constexpr unsigned int CuelistDirectory = 0;
constexpr unsigned int ScenesDirectory = 7;
constexpr unsigned int PagesDirectory = 10;
// Sent as the second data word with keys that belong to no master.
constexpr std::uint32_t NoMaster = 0xFFFF;
constexpr std::uint32_t PositionModeKey = 56;
constexpr int HighestMaster = 90;

// The last trackball pair received; the controller thread's alone.
float lastVertical = 0.0f;
float lastHorizontal = 0.0f;

char const* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

// strtol as a 32-bit long gives it: out-of-range values saturate.
int SaturatedLong(char const* text)
{
    // Where long has 64 bits, "3000000000" parses in full and is then cut to 2147483647. Text that
    // does not start with a number gives 0, and parsing stops at the first character that does not
    // fit.
    long const value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::string Printed(char const* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A number of a list, cue, scene or page: finite and 0 <= f < 65535.
bool DecimalRange(double value)
{
    // Callers test this before converting to 16 bits, since casting a NaN, a negative or a too
    // large float to an unsigned integer is undefined.
    return std::isfinite(value) && value >= 0.0 && value < 65535.0;
}

// Splits a number into a whole part and ten-thousandths, rounding to the nearest. 2.3 is stored as
// 2.29999995, whose fraction would truncate to 2999; the added 0.00005 makes it 3000.5 less a
// trace, which truncates to 3000. The caller has to pass a value within DecimalRange.
decimal FloatDecimal(float f)
{
    auto whole = static_cast<std::uint32_t>(f + 0.00005f) & 0xFFFF;
    auto fraction = static_cast<std::uint32_t>((f - static_cast<float>(whole) + 0.00005f) * 10000.0f);
    // Rounding can lift the fraction to a full 10000, which is carried: 1 and 10000 become 2 and
    // 0.
    if (fraction >= 10000) {
        whole = (whole + 1) & 0xFFFF;
        fraction -= 10000;
    }
    return decimal(static_cast<std::uint16_t>(whole), static_cast<std::uint16_t>(fraction));
}

// Packs a decimal into one message word, whole part in the high half: 12.5 is 12 and 5000, giving
// 0x000C1388.
std::uint32_t DecimalWord(decimal const& d)
{
    return static_cast<std::uint32_t>(d.whole) << 16 | d.fraction;
}

// The item filed under the number in a public directory; an id with
// 0xFFFF halves when there is none.
Lumadex::ShowItemId FindInDirectory(unsigned int directory, decimal const& number, bool& exists)
{
    // Tells a missing directory from a missing number: it stays false when the array or the
    // directory is not there and turns true once the directory is found, even if the number is not
    // filed in it.
    exists = false;
    qor::counted_ref<Comm::Array> const directories = Lumadex::PublicDirectory::parray;
    if (!directories)
        return {};
    Comm::ConstObjectRef<Lumadex::PublicDirectory> const holder(directories->GetObject(directory, throw_off));
    if (!holder.bool_isvalid())
        return {};
    exists = true;
    return holder->directory.Number2ShowItemId(number);
}

std::string ProductName()
{
    std::wstring const& name = Os::Platform().GetProductName();
    return {name.begin(), name.end()};
}

// Either condition is enough. It is asked again for each message, so the answer is not fixed at
// startup.
bool FaderInputsGate()
{
    return Os::Platform().Are3rdPartyFaderAndEncoderInputsSupported() || WingDetector::Get().Z4WingPresent();
}

} // namespace

// Entry for one raw packet, which may hold several messages. receiveUdp calls it with m_lock held.
// A disabled input drops the packet unread.
void OscController::ProcessOSC(void const* bytes, int size)
{
    if (!input_enabled.load() || size < 0)
        return;
    oscpkt::PacketReader reader(bytes, static_cast<std::size_t>(size));
    while (reader.isOk()) {
        oscpkt::Message const* decoded = reader.popMessage();
        if (!decoded)
            break;
        // One bad message is logged and skipped; the loop goes on to the next in the packet.
        if (!decoded->isOk()) {
            OSC_LOG(Os::Log::Error, "Error dissecting OSC message: " << decoded->getErr());
            continue;
        }
        // popMessage gives a const message owned by the reader, while the dispatch below takes a
        // modifiable one, hence the copy.
        oscpkt::Message message = *decoded;
        ProcessOSC(message);
    }
    if (!reader.isOk())
        OSC_LOG(Os::Log::Error, "Error dissecting OSC packet: " << reader.getErr());
}

// Finds the row whose address equals the received one or is a prefix ending at a '/'. A row "/a/b"
// matches "/a/b" and "/a/b/3" but not "/a/bc"; what follows the prefix is read later as arguments.
// The first match wins, so a row that is a whole-component prefix of another has to come after it.
// AddressCount means no match.
std::uint32_t OscController::MatchAddress(std::string const& address)
{
    for (std::uint32_t row = 0; row < AddressCount; ++row) {
        OscAddressEntry const& entry = oscAddressTable[row];
        if (address.size() >= entry.length && address.compare(0, entry.length, entry.address) == 0 &&
            (address.size() == entry.length || address[entry.length] == '/'))
            return row;
    }
    return AddressCount;
}

void OscController::ProcessOSC(oscpkt::Message& message)
{
    // Asked first so that the message is not formatted when nobody will see the text.
    if (OscControllerLogContext().IsEnabled(Os::Log::Information)) {
        std::ostringstream text;
        text << message;
        OSC_LOG(Os::Log::Information, "OSC RECV: " << text.str().c_str());
    }
    std::string const& address = message.address();
    std::uint32_t const row = MatchAddress(address);
    if (row == AddressCount) {
        OSC_LOG(Os::Log::Debug, "invalid OSC address received: " << address.c_str());
        return;
    }
    OscAddressEntry const& entry = oscAddressTable[row];
    // The row index is used as the enum value, so oscAddressTable has to keep the order of
    // OSC_ADDRESS.
    auto const which = static_cast<OSC_ADDRESS>(row);
    std::vector<int> ints;
    std::vector<float> floats;
    std::vector<std::string> strings;
    std::vector<bool> bools;
    // On success the vectors hold one entry per matching letter of argTypes. The fixed indexes
    // below, such as ints[2] or bools[0], depend on that: changing a row's letters means changing
    // its case too.
    if (!pickedArgs(message, static_cast<int>(entry.length), entry.argTypes, ints, floats, strings, bools))
        return;

    switch (which) {
    // Channels arrive counted from 1 and are handled from 0, so 1-16 becomes 0-15.
    case OSC_MIDI_ON:
    case OSC_MIDI_OFF:
        Recv_midi_key(which, which == OSC_MIDI_ON, ints[0] - 1, ints[1], ints[2]);
        return;
    // A go to cue 0 is turned into a go-off; other values, a negative "no cue" among them, stay a
    // go.
    case OSC_MSC_GO:
        RecvCue(floats[0] == 0.0f ? OSC_MSC_GO_OFF : OSC_MSC_GO, ints[0], floats[0]);
        return;
    case OSC_MSC_STOP:
    case OSC_MSC_RESUME:
        RecvCue(which, ints[0], floats[0]);
        return;
    case OSC_MSC_FIRE:
        Recv_midi_macro(ints[0]);
        return;
    case OSC_MSC_OPEN_PATH:
        Recv_open_cue_path(floats[0]);
        return;
    case OSC_MSC_LOAD:
    case OSC_MSC_GO_OFF:
        RecvCue(which, ints[0], floats[0]);
        return;
    // The 0 passed here counts as cue 0.0 in RecvCue, not as "no cue", which would be -1 or less.
    case OSC_MSC_STANDBY_PLUS:
    case OSC_MSC_STANDBY_MINUS:
        RecvCue(which, ints[0], 0.0f);
        return;
    case OSC_MSC_TIMED_GO:
        RecvCue(which, ints[0], floats[0]);
        return;
    case OSC_PLAYBACK_GO:
    case OSC_PLAYBACK_HALT:
    case OSC_PLAYBACK_RESUME:
    case OSC_PLAYBACK_RELEASE:
        // The first argument picks the kind of target and with it the reading of the string: 0 is
        // a list with an optional cue, as in "12.5", 1 a scene number, 2 a macro number.
        switch (ints[0]) {
        case 0: {
            int list = 0;
            float cue = -1.0f;
            validLoc(address.c_str(), strings[0], list, cue);
            RecvCue(which, list, cue);
            return;
        }
        case 1:
            RecvScene(which, SaturatedLong(strings[0].c_str()));
            return;
        case 2:
            RecvMacro(which, SaturatedLong(strings[0].c_str()));
            return;
        default:
            OSC_LOG(Os::Log::Error,
                    "for " << address.c_str() << " the first argument(" << ints[0] << ") does not specify an Entity");
            return;
        }
    case OSC_HARDWARE_FADER:
        Recv_fader_move(ints[0], ints[1]);
        return;
    case OSC_HARDWARE_CHOOSE:
    case OSC_HARDWARE_GO:
    case OSC_HARDWARE_PAUSE:
    case OSC_HARDWARE_GOBACK:
    case OSC_HARDWARE_FLASH:
        Recv_master_button(which, entry.keyCode, ints[0], bools[0]);
        return;
    case OSC_HARDWARE_RATEWHEEL:
        Recv_rate_wheel(ints[0]);
        return;
    // Posts 0 as the second word, where the keys that go through Recv_button carry NoMaster.
    case OSC_HARDWARE_MAINCHOOSE:
        ButtonPost(bools[0], entry.keyCode, 0);
        return;
    case OSC_HARDWARE_ENCODERWHEEL:
        Recv_encoder_wheel(ints[0], ints[1]);
        return;
    case OSC_HARDWARE_EWHEELBUTTON:
        Recv_ewheel_button(ints[0], bools[0]);
        return;
    case OSC_HARDWARE_IWHEEL:
        Recv_intensity_wheel(ints[0]);
        return;
    case OSC_HARDWARE_TRACKBALL:
        Recv_trackball(floats[0], floats[1]);
        return;
    case OSC_HARDWARE_POSMODE:
        Recv_pos_mode_toggle();
        return;
    case OSC_COMMAND_CONSOLELEDREFRESH:
        Recv_console_led_refresh();
        return;
    case OSC_COMMAND_CONSOLEFADERREFRESH:
        Recv_console_fader_refresh();
        return;
    case OSC_COMMAND_REFRESHALL:
        Recv_console_refresh_all();
        return;
    // The range test relies on the enum order: a key row added outside it would be ignored, and
    // one added inside needs a 'b' letter, because bools[0] is read.
    default:
        // The key rows between the master rows and the wheels; the rest (the
        // null row and the status rows) do nothing here.
        if (row >= OSC_HARDWARE_DBO && row <= OSC_HARDWARE_IWHEELDOWN)
            Recv_button(which, entry.keyCode, bools[0]);
        return;
    }
}

// Renders the next OSC argument as text, so that pickedArgs can parse arguments from the address
// and from the message in the same way. The returned pointer is into text and holds until text
// changes.
char const* OscController::getArgAsString(std::string& text, oscpkt::Message::ArgReader& reader)
{
    text.clear();
    if (!reader.isOk())
        return text.c_str();
    if (!reader.nbArgRemaining()) {
        // Reading past the last argument records the missing argument.
        reader.popInt32();
        return text.c_str();
    }
    // Large enough for the longest "%f" of a float: a sign, 39 digits, the point and 6 decimals
    // make 47 characters.
    char printed[64] = "";
    switch (reader.nextType()) {
    case 'i':
        std::snprintf(printed, sizeof printed, "%d", reader.popInt32());
        break;
    case 'f':
        std::snprintf(printed, sizeof printed, "%f", static_cast<double>(reader.popFloat()));
        break;
    case 'd':
        std::snprintf(printed, sizeof printed, "%g", reader.popDouble());
        break;
    case 'h':
        std::snprintf(printed, sizeof printed, "%lld", static_cast<long long>(reader.popInt64()));
        break;
    // Booleans become "1" or "0", which work for both the 'b' and the 'i' letter.
    case 'T':
    case 'F':
        std::snprintf(printed, sizeof printed, "%d", reader.popBool() ? 1 : 0);
        break;
    case 's':
        text = reader.popStr();
        return text.c_str();
    // Other type tags give an empty text, and the argument is left unread.
    default:
        return text.c_str();
    }
    text = printed;
    return text.c_str();
}

// Collects one value per letter, taking them from the rest of the address first and then from the
// OSC arguments. "/3" after the matched part with one argument 128 therefore fills "ii" with 3 and
// 128. On false the vectors may be partly filled and must not be used. Arguments beyond the
// letters are ignored.
bool OscController::pickedArgs(oscpkt::Message& message, int matchedLength, char const* letters, std::vector<int>& ints,
                               std::vector<float>& floats, std::vector<std::string>& strings, std::vector<bool>& bools)
{
    // MatchAddress ensures that this is either empty or starts with '/'.
    std::string rest = message.address().substr(static_cast<std::size_t>(matchedLength));
    oscpkt::Message::ArgReader reader = message.arg();
    std::string text;
    bool failed = false;
    for (char const* letter = letters; *letter && !failed; ++letter) {
        bool fromPath = false;
        if (std::size_t const slash = rest.find('/'); slash != std::string::npos) {
            rest.erase(0, slash + 1);
            // Takes the whole remainder, not one component. With "3/128" the number parser stops
            // at the '/' and yields 3, and the next letter gets "128"; an 's' receives the
            // remainder with its slashes.
            text = rest;
            fromPath = true;
        } else if (!reader.nbArgRemaining()) {
            // 'n' is an optional number: when nothing is left it becomes -1, which RecvCue reads
            // as "no cue". For the other letters a missing value is an error.
            if (*letter == 'n') {
                floats.push_back(-1.0f);
                continue;
            }
            failed = true;
            break;
        } else if (*letter != 'x') {
            getArgAsString(text, reader);
        }
        switch (*letter) {
        case 'i':
            ints.push_back(SaturatedLong(text.c_str()));
            break;
        case 'f':
        case 'n':
            floats.push_back(std::strtof(text.c_str(), nullptr));
            break;
        case 's':
            strings.push_back(text);
            break;
        // True for text starting with '1', 'T' or 't'; the rest, such as "0", "on" or an empty
        // text, is false.
        case 'b':
            bools.push_back(!text.empty() && (text[0] == '1' || text[0] == 'T' || text[0] == 't'));
            break;
        // A blob is taken off the reader and its bytes are dropped, so the letters after it line
        // up. It was left out of the text conversion above for this pop; a value from the path has
        // nothing to pop.
        case 'x':
            if (!fromPath)
                reader.popBlob();
            break;
        default:
            OSC_LOG(Os::Log::Error, "need code here case 3");
            failed = true;
            break;
        }
    }
    if (!message.isOk() || !reader.isOk() || failed) {
        OSC_LOG(Os::Log::Error, message.address().substr(0, static_cast<std::size_t>(matchedLength)).c_str()
                                    << " needs args (" << letters
                                    << ") added to the address and/or as OSC argument items");
        return false;
    }
    return true;
}

// Splits at the first point: "12" is list 12 with no cue (-1), "12.5" is list 12 cue 5, and
// "12.3.5" is list 12 cue 3.5. It does not judge the numbers; RecvCue checks their ranges.
bool OscController::validLoc(char const*, std::string& location, int& list, float& cue)
{
    std::size_t const point = location.find('.');
    if (point == std::string::npos) {
        list = SaturatedLong(location.c_str());
        cue = -1.0f;
        return true;
    }
    list = SaturatedLong(location.substr(0, point).c_str());
    cue = std::strtof(location.c_str() + point + 1, nullptr);
    return true;
}

// Only logs; the caller still has to return.
void OscController::ArgumentError(OSC_ADDRESS row) const
{
    OSC_LOG(Os::Log::Error, oscAddressTable[row].address << " needs args (" << oscAddressTable[row].argTypes
                                                         << ") added to the address and/or as OSC argument items");
}

// Press and release travel as two message types with the same key code, so a receiver does not
// find the state in the data words.
void OscController::ButtonPost(bool pressed, std::uint32_t keyCode, std::uint32_t data2) const
{
    Os::Post(pressed ? Gut::MID_PROCESS_OSC_HARDWARE_ON : Gut::MID_PROCESS_OSC_HARDWARE_OFF, keyCode, data2, Self);
}

// Looks the note up in this console's MIDI map and either fires a comment macro or posts a key
// press or release. The channel counts from 0 here.
void OscController::Recv_midi_key(OSC_ADDRESS row, bool on, int channel, int note, int velocity)
{
    OSC_LOG(Os::Log::Information, "RECV: " << getDescription(row) << " channel=" << channel << " note " << note << " "
                                           << (on ? "On" : "Off") << " velocity=" << velocity);
    if (channel < 0 || channel > 15) {
        OSC_LOG(Os::Log::Error, "channel " << channel << " invalid - must be 0-15");
        return;
    }
    // A note the byte cannot hold would press another note's key.
    if (note < 0 || note > 127) {
        OSC_LOG(Os::Log::Error, "note " << note << " invalid - must be 0-127");
        return;
    }
    // Done before the mapping, so a note-on with velocity 0 releases a mapped key and does not
    // fire a comment macro.
    if (on && velocity == 0) {
        OSC_LOG(Os::Log::Information, "changed to note off (keydown true and velocity 0 as per MIDI spec)");
        on = false;
    }
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    if (!array)
        return;
    Comm::ConstObjectRef<Lumadex::LogicalNode> const node = array->GetMyNode();
    // The map belongs to console nodes; for another kind of node the cast gives null and the note
    // is dropped silently.
    auto const* console = node.bool_isvalid() ? dynamic_cast<Lumadex::ConsoleClient const*>(node.get()) : nullptr;
    if (!console)
        return;
    // A reference into the node, so node has to stay in scope as long as mapper is used.
    Lumadex::MidiMapper const& mapper = console->midiMapper;
    auto const channelByte = static_cast<unsigned char>(channel);
    auto const noteByte = static_cast<unsigned char>(note);
    unsigned int const type = mapper.GetTypeForChannel(channelByte);
    if (type == Lumadex::MidiChannelType_CommentMacros && on) {
        OSC_LOG(Os::Log::Information,
                "Midi Note On " << note << " Mapped to comment Macros: Firing comment macros " << note);
        Recv_midi_macro(note);
        return;
    }
    if (type < 1 || type > Lumadex::MidiChannelType_Wheels)
        return;
    // The key starts as "none", and both the return value and this mark are tested before the key
    // is used.
    unsigned int key = 0xFFFFFFFF;
    unsigned char keyByte = 255;
    if (!mapper.GetKeyForMidiNote(channelByte, noteByte, key, keyByte) || key == 0xFFFFFFFF)
        return;
    OSC_LOG(Os::Log::Information, "Midi Note " << note << " " << (on ? "On" : "Off") << " Mapped to physical key "
                                               << MessageMapper::GetNameForPhysicalId(key).c_str());
    // The second word holds the note above the key byte: note 60 with key byte 5 gives 0x3C05.
    Os::Post(on ? Gut::MID_PROCESS_MIDI_NOTE_ON_COMMAND : Gut::MID_PROCESS_MIDI_NOTE_OFF_COMMAND, key,
             static_cast<std::uint32_t>(note) << 8 | keyByte, Self);
}

void OscController::Recv_midi_macro(int number)
{
    Os::Post(Gut::MID_PROCESS_MIDI_TRIGGERMACRO_COMMAND, static_cast<std::uint32_t>(number), 0, Self);
}

// Posts a list command with the row, the list and the cue packed into two words. A cue of -1 or
// less means the command names no cue; a value between -1 and 0, or a NaN, is an argument error.
void OscController::RecvCue(OSC_ADDRESS row, int list, float cue)
{
    bool const noCue = cue <= -1.0f;
    if (list < 0 || list > 0xFFFF || (!noCue && !DecimalRange(cue))) {
        ArgumentError(row);
        return;
    }
    decimal const listNumber(static_cast<std::uint16_t>(list), 0);
    std::uint32_t cueWord = DecimalWord(decimal::invalid);
    if (noCue) {
        OSC_LOG(Os::Log::Information, "RECV: " << getDescription(row) << " CueList " << list);
    } else {
        cueWord = DecimalWord(FloatDecimal(cue));
        OSC_LOG(Os::Log::Information,
                "RECV: " << getDescription(row) << " CueList " << list << " Cue " << Printed("%f", cue).c_str());
    }
    // The row is in the high half and the list's object number in the low half, with 0xFFFF for no
    // particular list. List number 65535 skips the lookup and keeps that mark; an unknown list is
    // dropped.
    std::uint32_t data1 = static_cast<std::uint32_t>(row) << 16 | 0xFFFF;
    if (listNumber.whole != 0xFFFF) {
        bool exists = false;
        Lumadex::ShowItemId const id = FindInDirectory(CuelistDirectory, listNumber, exists);
        if (id.ObjectHalf() == 0xFFFF) {
            OSC_LOG(Os::Log::Error, " we received a List Number(" << list
                                                                  << ") that does not exist in our system, ignoring "
                                                                     "this message");
            return;
        }
        data1 = static_cast<std::uint32_t>(row) << 16 | id.ObjectHalf();
    }
    if (!Os::Post(Gut::MID_PROCESS_OSC_LIST_COMMAND, data1, cueWord, Self))
        OSC_LOG(Os::Log::Error, "Post MID_PROCESS_OSC to self Failed!");
}

// Follows RecvCue with the scenes directory: scene 65535 goes out unresolved as 0xFFFF, an unknown
// scene is logged and dropped, and the second word is 0.
void OscController::RecvScene(OSC_ADDRESS row, int scene)
{
    OSC_LOG(Os::Log::Information, "RECV: " << getDescription(row) << " Scene " << scene);
    if (scene < 0 || scene > 0xFFFF) {
        ArgumentError(row);
        return;
    }
    decimal const number(static_cast<std::uint16_t>(scene), 0);
    std::uint32_t data1 = static_cast<std::uint32_t>(row) << 16 | 0xFFFF;
    if (number.whole != 0xFFFF) {
        bool exists = false;
        Lumadex::ShowItemId const id = FindInDirectory(ScenesDirectory, number, exists);
        if (id.ObjectHalf() == 0xFFFF) {
            OSC_LOG(Os::Log::Error, " we received a Scene Number(" << scene
                                                                   << ") that does not exist in our system, ignoring "
                                                                      "this message");
            return;
        }
        data1 = static_cast<std::uint32_t>(row) << 16 | id.ObjectHalf();
    }
    if (!Os::Post(Gut::MID_PROCESS_OSC_SCENE_COMMAND, data1, 0, Self))
        OSC_LOG(Os::Log::Error, "Post MID_PROCESS_OSC_SCENE to self Failed!");
}

void OscController::RecvMacro(OSC_ADDRESS row, int macro)
{
    OSC_LOG(Os::Log::Information, "RECV: " << getDescription(row) << " Macro " << macro);
    std::uint32_t stimulus = 0;
    // Go and resume share one stimulus; a row other than these four posts nothing.
    switch (row) {
    case OSC_PLAYBACK_GO:
    case OSC_PLAYBACK_RESUME:
        stimulus = 19;
        break;
    case OSC_PLAYBACK_HALT:
        stimulus = 20;
        break;
    case OSC_PLAYBACK_RELEASE:
        stimulus = 21;
        break;
    default:
        return;
    }
    // The macro number is cut to 16 bits and scaled by 10000, so macro 12 is sent as 120000; the
    // largest, 655350000, still fits in 32 bits.
    Os::Post(Gut::MID_STIM_EVENT, stimulus, (static_cast<std::uint32_t>(macro) & 0xFFFF) * 10000u, Desktop);
}

// Posts a page change for a page number, whose fraction is dropped: 3.7 opens page 3. The lookup
// comes before the range error, so a missing directory is reported first; an out-of-range number
// is looked up as decimal::invalid to avoid an undefined cast.
void OscController::Recv_open_cue_path(float page)
{
    bool const inRange = DecimalRange(page);
    bool exists = false;
    Lumadex::ShowItemId const id = FindInDirectory(
        PagesDirectory, inRange ? decimal(static_cast<std::uint16_t>(page), 0) : decimal::invalid, exists);
    if (!exists) {
        OSC_LOG(Os::Log::Error, "PAGE DIRECTORY DOES NOT EXIST");
        return;
    }
    if (!inRange) {
        ArgumentError(OSC_MSC_OPEN_PATH);
        return;
    }
    if (id.ArrayHalf() == 0xFFFF || id.ObjectHalf() == 0xFFFF) {
        OSC_LOG(Os::Log::Error, "page " << Printed("%f", page).c_str() << " invalid for open cue path");
        return;
    }
    if (!Os::Post(Gut::MID_FUNCTIONAL, static_cast<std::uint32_t>(FID_PLAYBACK_SETPAGE) << 16 | 0xFFFF, id.ObjectHalf(),
                  Self))
        OSC_LOG(Os::Log::Error, "Post FID_PLAYBACK_SETPAGE to self Failed!");
}

// Checks a move and stores it; tick applies it later, outside the lock. The map has one slot per
// master, so of several moves within a cycle the last one counts.
void OscController::Recv_fader_move(int master, int value)
{
    if (!FaderInputsGate()) {
        OSC_LOG(Os::Log::Error, "Fader adjustments via OSC require an Z4 wing");
        return;
    }
    if (master < 0 || master > HighestMaster) {
        OSC_LOG(Os::Log::Error, "master " << master << " not valid for " << getDescription(OSC_HARDWARE_FADER));
        return;
    }
    // The cast turns negatives into large numbers, so one comparison rejects both ends: -1 becomes
    // 4294967295.
    if (static_cast<unsigned int>(value) > 255) {
        OSC_LOG(Os::Log::Error, "fader value must be 0-255");
        return;
    }
    Os::Key const hold(m_lock);
    // Scales 0-255 to positions: 128 gives 32640 and 254 gives 64770. 255 is set to 0x10000
    // directly, as the product would stop at 65025.
    m_faderMoves[MasterId(master)] = value == 255 ? 0x10000u : static_cast<std::uint32_t>(value) * 255u;
}

// Master 0 is accepted for the flash button alone; the other buttons take 1 to 90.
void OscController::Recv_master_button(OSC_ADDRESS row, unsigned int keyCode, int master, bool pressed)
{
    OSC_LOG(Os::Log::Information,
            "RECV: " << getDescription(row) << " master=" << master << " pressed=" << TrueFalse(pressed));
    if ((master == 0 && row != OSC_HARDWARE_FLASH) || master < 0 || master > HighestMaster) {
        OSC_LOG(Os::Log::Error, "master " << master << " not valid for " << getDescription(row));
        return;
    }
    ButtonPost(pressed, keyCode, MasterId(master));
}

// Refuses the rate and intensity wheel keys on a platform without that wheel; the other keys are
// posted unconditionally.
void OscController::Recv_button(OSC_ADDRESS row, unsigned int keyCode, bool pressed)
{
    OSC_LOG(Os::Log::Information, "RECV: " << getDescription(row) << " pressed=" << TrueFalse(pressed));
    Os::Platform const platform;
    if ((row == OSC_HARDWARE_RESTORE || row == OSC_HARDWARE_RATE) && !platform.IsRateWheelSupported()) {
        OSC_LOG(Os::Log::Error, "rate wheel buttons not supported for " << ProductName().c_str());
        return;
    }
    if ((row == OSC_HARDWARE_IWHEELUP || row == OSC_HARDWARE_IWHEELDOWN) && !platform.IsIntensityWheelSupported()) {
        OSC_LOG(Os::Log::Error, "intensity wheel buttons not supported for " << ProductName().c_str());
        return;
    }
    ButtonPost(pressed, keyCode, NoMaster);
}

void OscController::Recv_rate_wheel(int delta)
{
    if (!Os::Platform().IsRateWheelSupported()) {
        OSC_LOG(Os::Log::Error, "rate wheel not supported for " << ProductName().c_str());
        return;
    }
    OSC_LOG(Os::Log::Information, "RECV: " << getDescription(OSC_HARDWARE_RATEWHEEL) << " delta=" << delta);
    // Called directly on the receiving thread, not posted. A negative delta wraps in the cast: -1
    // is passed as 0xFFFFFFFF.
    CController::SetValue(CControllerRateWheel, 0, static_cast<unsigned int>(delta));
}

void OscController::Recv_intensity_wheel(int delta)
{
    if (!Os::Platform().IsIntensityWheelSupported()) {
        OSC_LOG(Os::Log::Error, "intensity wheel not supported for " << ProductName().c_str());
        return;
    }
    OSC_LOG(Os::Log::Information, "RECV: INTENSITY WHEEL delta=" << delta);
    // The first word selects the wheel: 0 is the intensity wheel, 1 and 2 are the trackball's
    // horizontal and vertical axes, and 4 to 8 are the encoders.
    Os::Post(Gut::MID_WHEEL_MOVE, 0, static_cast<std::uint32_t>(delta), Desktop);
}

void OscController::Recv_encoder_wheel(int wheel, int delta)
{
    if (!FaderInputsGate()) {
        OSC_LOG(Os::Log::Error, "Encoder wheel adjustments via OSC require an Z4 wing");
        return;
    }
    if (wheel < 1 || wheel > 5) {
        OSC_LOG(Os::Log::Error, "wheel # must be 1-5");
        return;
    }
    OSC_LOG(Os::Log::Information, "RECV: ENCODER WHEEL wheel=" << wheel << " delta=" << delta);
    // Encoders 1-5 are sent as 4-8, clear of the numbers used by the intensity wheel and the
    // trackball.
    Os::Post(Gut::MID_WHEEL_MOVE, static_cast<std::uint32_t>(wheel + 3), static_cast<std::uint32_t>(delta), Desktop);
}

void OscController::Recv_ewheel_button(int wheel, bool pressed)
{
    if (!FaderInputsGate()) {
        OSC_LOG(Os::Log::Error, "Encoder wheel buttons via OSC require an Z4 wing");
        return;
    }
    if (wheel < 1 || wheel > 5) {
        OSC_LOG(Os::Log::Error, "wheel # must be 1-5");
        return;
    }
    OSC_LOG(Os::Log::Information, "RECV: ENCODER WHEEL BUTTON wheel=" << wheel << " pressed=" << TrueFalse(pressed));
    // Unlike ButtonPost, this uses one message type for both press and release; the state is in
    // the low part of the second word.
    Gut::Message message(Gut::MID_WHEEL_BUTTON, static_cast<std::uint32_t>(wheel + 3), 0);
    message.SetData2_24(5);
    message.SetData2_8(pressed ? 1 : 0);
    Os::Post(message, Focus_Window);
}

// Uses the direction of change since the last pair, not its size. Starting from 0, a vertical of
// 0.2 and then 0.5 gives one step up each time, and a repeated 0.5 gives none.
void OscController::Recv_trackball(float vertical, float horizontal)
{
    Os::Platform const platform;
    if (!platform.IsTrackballRingSupported()) {
        OSC_LOG(Os::Log::Error, "trackball not supported for " << ProductName().c_str());
        return;
    }
    int const up = vertical > lastVertical ? 1 : vertical < lastVertical ? -1 : 0;
    int const right = horizontal > lastHorizontal ? 1 : horizontal < lastHorizontal ? -1 : 0;
    // Stored after the comparison, and for both axes even if just one moved, so the next message
    // is measured against this one.
    lastVertical = vertical;
    lastHorizontal = horizontal;
    int const scale = platform.GetQorProductType() == Os::ProductZubPC ? 32 : 8;
    if (up != 0)
        Os::Post(Gut::MID_WHEEL_MOVE, 2, static_cast<std::uint32_t>(platform.GetModifiedPanTiltDelta(up) * scale),
                 Focus_Window);
    if (right != 0)
        Os::Post(Gut::MID_WHEEL_MOVE, 1, static_cast<std::uint32_t>(platform.GetModifiedPanTiltDelta(right) * scale),
                 Focus_Window);
    OSC_LOG(Os::Log::Information, "RECV: TRACKBALL " << (up > 0   ? "up"
                                                         : up < 0 ? "down"
                                                                  : "")
                                                     << " "
                                                     << (right > 0   ? "right"
                                                         : right < 0 ? "left"
                                                                     : ""));
}

// The message carries no pressed state, so a press and its release are posted together; without
// the second the key would count as held.
void OscController::Recv_pos_mode_toggle()
{
    if (!Os::Platform().IsTrackballRingSupported()) {
        OSC_LOG(Os::Log::Error, "trackball position mode does not exist for " << ProductName().c_str());
        return;
    }
    OSC_LOG(Os::Log::Information, "RECV: POSITION MODE TOGGLE");
    ButtonPost(true, PositionModeKey, NoMaster);
    ButtonPost(false, PositionModeKey, NoMaster);
}

// Applies a command to the playback for the id, or to the console's chosen playback when either
// half is 0xFFFF. Nothing happens before the system is initialized.
void OscController::ProcessOscCommand(unsigned int address, Lumadex::ShowItemId id, decimal cue)
{
    if (!pb::IsInitialized())
        return;
    HPlayback target;
    if (id.ArrayHalf() == 0xFFFF || id.ObjectHalf() == 0xFFFF) {
        if (HConsole const console = Console::Local(throw_off); console.IsValid())
            target = console->ChosenPlayback();
    } else {
        target = Playback::FindOrCreate(MakeDescriptor(id.ArrayHalf(), id.ObjectHalf()), true);
    }
    // Only a positional playback takes these commands; for another kind the cast gives null and
    // the command is dropped.
    if (auto* positional = dynamic_cast<CPositionalPlayback*>(target.Get()))
        positional->ProcessOscCommand(address, cue);
}

} // namespace pb
