#pragma once

// The OSC controller: remote devices drive this console with OSC messages
// over UDP and TCP, matched against a fixed table of addresses and turned into
// what the console already understands (key, wheel and MIDI-note messages to
// the host, fader moves, the rate gate, list and scene commands).

#include "playback/vantor/osc/oscpkt.h"

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/network/lumadex_midi_options.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "playback/playback/pb_playback.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/messaging/gut_signal.h"
#include "system/messaging/message_types.h"
#include "system/net/address.h"
#include "system/net/slip.h"
#include "system/net/socket.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/os/osthread.h"
#include "system/qorlib/decimal.h"
#include "zubnet/zubnet_adapter.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pb {

class OscTextMessage;

// A front-panel LED message (MID_FP_LED_COMMAND): one LED word in data 1 and
// a second in data 2, 0 for none. A word holds the key code in bits 0 to 11,
// the master id in bits 12 to 27 and the state in bits 28 to 31.
class FpLedMessage : public Gut::Message {
public:
    FpLedMessage(std::uint32_t first, std::uint32_t second = 0) : Gut::Message(Gut::MID_FP_LED_COMMAND, first, second)
    {}
    static constexpr std::uint32_t Word(std::uint32_t keyCode, std::uint32_t masterId, std::uint32_t state)
    {
        return (keyCode & 0xFFF) | (masterId & 0xFFFF) << 12 | (state & 0xF) << 28;
    }
};

// "OscController" under the playback library's context; all but Debug.
Os::Log::Context const& OscControllerLogContext();

class OscController : public QObject, public ZubNet::Adapter::EventHandler {
    Q_OBJECT

public:
    // The rows of the address table, in table order.
    enum OSC_ADDRESS : std::uint32_t {
        OSC_NULL = 0,
        OSC_MIDI_ON = 1,
        OSC_MIDI_OFF = 2,
        OSC_MSC_GO = 3,
        OSC_MSC_STOP = 4,
        OSC_MSC_RESUME = 5,
        OSC_MSC_FIRE = 6,
        OSC_MSC_OPEN_PATH = 7,
        OSC_MSC_LOAD = 8,
        OSC_MSC_GO_OFF = 9,
        OSC_MSC_STANDBY_PLUS = 10,
        OSC_MSC_STANDBY_MINUS = 11,
        OSC_MSC_TIMED_GO = 12,
        OSC_PLAYBACK_GO = 13,
        OSC_PLAYBACK_HALT = 14,
        OSC_PLAYBACK_RESUME = 15,
        OSC_PLAYBACK_RELEASE = 16,
        OSC_HARDWARE_FADER = 17,
        OSC_HARDWARE_CHOOSE = 18,
        OSC_HARDWARE_GO = 19,
        OSC_HARDWARE_PAUSE = 20,
        OSC_HARDWARE_GOBACK = 21,
        OSC_HARDWARE_FLASH = 22,
        OSC_HARDWARE_RATEWHEEL = 23,
        OSC_HARDWARE_MAINCHOOSE = 24,
        OSC_HARDWARE_DBO = 25,
        OSC_HARDWARE_RESTORE = 26,
        OSC_HARDWARE_RATE = 27,
        OSC_HARDWARE_NEXTPAGE = 28,
        OSC_HARDWARE_BACKPAGE = 29,
        OSC_HARDWARE_ASSERT = 30,
        OSC_HARDWARE_RELEASE = 31,
        OSC_HARDWARE_WEX = 32,
        OSC_HARDWARE_SKIPFWD = 33,
        OSC_HARDWARE_SKIPBACK = 34,
        OSC_HARDWARE_MAINBACK = 35,
        OSC_HARDWARE_MAINHALT = 36,
        OSC_HARDWARE_MAINGO = 37,
        OSC_HARDWARE_LIVE = 38,
        OSC_HARDWARE_SCENE = 39,
        OSC_HARDWARE_CUE = 40,
        OSC_HARDWARE_MACRO = 41,
        OSC_HARDWARE_LIST = 42,
        OSC_HARDWARE_PAGE = 43,
        OSC_HARDWARE_DELETE = 44,
        OSC_HARDWARE_MOVE = 45,
        OSC_HARDWARE_COPY = 46,
        OSC_HARDWARE_UPDATE = 47,
        OSC_HARDWARE_MERGE = 48,
        OSC_HARDWARE_RECORD = 49,
        OSC_HARDWARE_SETUP = 50,
        OSC_HARDWARE_GOTO = 51,
        OSC_HARDWARE_SET = 52,
        OSC_HARDWARE_FAN = 53,
        OSC_HARDWARE_OPEN = 54,
        OSC_HARDWARE_INTENSITY = 55,
        OSC_HARDWARE_POSITION = 56,
        OSC_HARDWARE_COLOUR = 57,
        OSC_HARDWARE_BEAM = 58,
        OSC_HARDWARE_EFFECT = 59,
        OSC_HARDWARE_TIME = 60,
        OSC_HARDWARE_GROUP = 61,
        OSC_HARDWARE_FIXTURE = 62,
        OSC_HARDWARE_BACKSPACE = 63,
        OSC_HARDWARE_SLASH = 64,
        OSC_HARDWARE_MINUS = 65,
        OSC_HARDWARE_PLUS = 66,
        OSC_HARDWARE_SEVEN = 67,
        OSC_HARDWARE_EIGHT = 68,
        OSC_HARDWARE_NINE = 69,
        OSC_HARDWARE_THRU = 70,
        OSC_HARDWARE_FOUR = 71,
        OSC_HARDWARE_FIVE = 72,
        OSC_HARDWARE_SIX = 73,
        OSC_HARDWARE_FULL = 74,
        OSC_HARDWARE_ONE = 75,
        OSC_HARDWARE_TWO = 76,
        OSC_HARDWARE_THREE = 77,
        OSC_HARDWARE_AT = 78,
        OSC_HARDWARE_ZERO = 79,
        OSC_HARDWARE_PERIOD = 80,
        OSC_HARDWARE_ENTER = 81,
        OSC_HARDWARE_H1 = 82,
        OSC_HARDWARE_H2 = 83,
        OSC_HARDWARE_H3 = 84,
        OSC_HARDWARE_H4 = 85,
        OSC_HARDWARE_H5 = 86,
        OSC_HARDWARE_H6 = 87,
        OSC_HARDWARE_H7 = 88,
        OSC_HARDWARE_H8 = 89,
        OSC_HARDWARE_H9 = 90,
        OSC_HARDWARE_H10 = 91,
        OSC_HARDWARE_H11 = 92,
        OSC_HARDWARE_H12 = 93,
        OSC_HARDWARE_HIGHLIGHT = 94,
        OSC_HARDWARE_BLIND = 95,
        OSC_HARDWARE_CLEAR = 96,
        OSC_HARDWARE_LEFT = 97,
        OSC_HARDWARE_RIGHT = 98,
        OSC_HARDWARE_UP = 99,
        OSC_HARDWARE_DOWN = 100,
        OSC_HARDWARE_BACK = 101,
        OSC_HARDWARE_ALL = 102,
        OSC_HARDWARE_NEXT = 103,
        OSC_HARDWARE_IWHEELUP = 104,
        OSC_HARDWARE_IWHEELDOWN = 105,
        OSC_HARDWARE_ENCODERWHEEL = 106,
        OSC_HARDWARE_EWHEELBUTTON = 107,
        OSC_HARDWARE_IWHEEL = 108,
        OSC_HARDWARE_TRACKBALL = 109,
        OSC_HARDWARE_POSMODE = 110,
        OSC_STATUS_LED_DBO = 111,
        OSC_STATUS_LED_MAINGO = 112,
        OSC_STATUS_LED_MAINBACK = 113,
        OSC_STATUS_LED_MAINHALT = 114,
        OSC_STATUS_LED_CHOOSE = 115,
        OSC_STATUS_LED_GO = 116,
        OSC_STATUS_LED_GOBACK = 117,
        OSC_STATUS_LED_PAUSE = 118,
        OSC_STATUS_LED_FLASH = 119,
        OSC_STATUS_LED_RESTORE = 120,
        OSC_STATUS_LED_RATEDISABLED = 121,
        OSC_STATUS_LED_MACRO = 122,
        OSC_STATUS_LED_HIGHLIGHT = 123,
        OSC_STATUS_LED_CLEAR = 124,
        OSC_STATUS_LED_BLIND = 125,
        OSC_STATUS_LED_INTENSITY = 126,
        OSC_STATUS_LED_POSITION = 127,
        OSC_STATUS_LED_COLOUR = 128,
        OSC_STATUS_LED_BEAM = 129,
        OSC_STATUS_LED_EFFECTS = 130,
        OSC_STATUS_LED_TIME = 131,
        OSC_STATUS_LED_H1 = 132,
        OSC_STATUS_LED_H2 = 133,
        OSC_STATUS_LED_H3 = 134,
        OSC_STATUS_LED_H4 = 135,
        OSC_STATUS_LED_H5 = 136,
        OSC_STATUS_LED_H6 = 137,
        OSC_STATUS_LED_H7 = 138,
        OSC_STATUS_LED_H8 = 139,
        OSC_STATUS_LED_H9 = 140,
        OSC_STATUS_LED_H10 = 141,
        OSC_STATUS_LED_H11 = 142,
        OSC_STATUS_LED_H12 = 143,
        OSC_STATUS_TIME = 144,
        OSC_STATUS_COMMANDLINE = 145,
        OSC_STATUS_CHATLINE1 = 146,
        OSC_STATUS_CHATLINE2 = 147,
        OSC_STATUS_CHATLINE3 = 148,
        OSC_STATUS_ENCODERWHEEL1_LABEL = 149,
        OSC_STATUS_ENCODERWHEEL2_LABEL = 150,
        OSC_STATUS_ENCODERWHEEL3_LABEL = 151,
        OSC_STATUS_ENCODERWHEEL4_LABEL = 152,
        OSC_STATUS_ENCODERWHEEL5_LABEL = 153,
        OSC_STATUS_ENCODERWHEEL1_VALUE = 154,
        OSC_STATUS_ENCODERWHEEL2_VALUE = 155,
        OSC_STATUS_ENCODERWHEEL3_VALUE = 156,
        OSC_STATUS_ENCODERWHEEL4_VALUE = 157,
        OSC_STATUS_ENCODERWHEEL5_VALUE = 158,
        OSC_STATUS_H1_LINE1 = 159,
        OSC_STATUS_H1_LINE2 = 160,
        OSC_STATUS_H2_LINE1 = 161,
        OSC_STATUS_H2_LINE2 = 162,
        OSC_STATUS_H3_LINE1 = 163,
        OSC_STATUS_H3_LINE2 = 164,
        OSC_STATUS_H4_LINE1 = 165,
        OSC_STATUS_H4_LINE2 = 166,
        OSC_STATUS_H5_LINE1 = 167,
        OSC_STATUS_H5_LINE2 = 168,
        OSC_STATUS_H6_LINE1 = 169,
        OSC_STATUS_H6_LINE2 = 170,
        OSC_STATUS_H7_LINE1 = 171,
        OSC_STATUS_H7_LINE2 = 172,
        OSC_STATUS_H8_LINE1 = 173,
        OSC_STATUS_H8_LINE2 = 174,
        OSC_STATUS_H9_LINE1 = 175,
        OSC_STATUS_H9_LINE2 = 176,
        OSC_STATUS_H10_LINE1 = 177,
        OSC_STATUS_H10_LINE2 = 178,
        OSC_STATUS_H11_LINE1 = 179,
        OSC_STATUS_H11_LINE2 = 180,
        OSC_STATUS_H12_LINE1 = 181,
        OSC_STATUS_H12_LINE2 = 182,
        OSC_COMMAND_CONSOLELEDREFRESH = 183,
        OSC_COMMAND_CONSOLEFADERREFRESH = 184,
        OSC_COMMAND_REFRESHALL = 185,
    };
    static constexpr std::uint32_t AddressCount = 186;

    struct OscAddressEntry {
        char const* address;
        // Filled by the constructor, before any message is matched.
        std::uint32_t length;
        // The console key the row stands for; 0 for none.
        std::uint32_t keyCode;
        // One letter per expected argument: i integer, f float, n float
        // (-1.0 when absent), s text, b truth value, x a blob, skipped.
        char const* argTypes;
        char const* description;
    };
    static OscAddressEntry oscAddressTable[AddressCount];

    // The address and description of a row; "?" past the last row.
    static char const* getOscAddressString(OSC_ADDRESS row);
    static char const* getDescription(OSC_ADDRESS row);

    // Master 1 to 90 to its master id; 0 is the grand master.
    static std::uint32_t MasterId(int master);
    // The inverse, as the wire numbers masters: the grand master's id is 0.
    static std::uint32_t MasterNumber(std::uint32_t masterId);

    // Input is processed only while this is on; off until the show turns it on.
    static std::atomic<bool> input_enabled;

    // One TCP connection: accepted on the input port, or made by the controller
    // to the output address. Both directions carry packets, each framed either
    // by SLIP or by a 4-byte big-endian length, chosen on reading by the
    // packet's own first byte. Runs on the thread with the controller's lock held.
    class OscTcpUser {
    public:
        static constexpr std::size_t MaxPacket = 0xFFFF;

        OscTcpUser(OscController& owner, Net::Address peer, Net::Socket socket);
        ~OscTcpUser();
        OscTcpUser(OscTcpUser const&) = delete;
        OscTcpUser& operator=(OscTcpUser const&) = delete;

        // Completes an outgoing connect; a pending error marks the connection dead.
        void checkErrors();
        // Reads what has arrived and hands every complete packet to ProcessOSC.
        void readData();
        // The packet framed as the output protocol names; nothing for UDP.
        void writeData(oscpkt::PacketWriter& packet);

        // Set on any failure or close; the controller deletes the user next cycle.
        bool m_dead = false;
        // False for an outgoing connection until its connect completes.
        bool m_connected = true;
        bool m_outgoing = false;
        Net::Socket m_socket;
        Net::Address m_peer;
        // Received bytes not yet framed.
        std::vector<std::uint8_t> m_rxBuffer;
        Net::SLIP_Unpack m_slip;

    private:
        enum class Framing {
            Undetermined,
            Slip,
            Length
        };
        // Frames and dispatches the complete packets the buffer holds.
        void frame();
        void Oversized();

        OscController& m_owner;
        // Kept from one read to the next, so that a packet that arrives in
        // pieces is framed as it began.
        Framing m_framing = Framing::Undetermined;
    };

    // At most this many TCP clients at once; more are refused.
    static constexpr std::size_t MaxTcpClients = 16;

    // Throws qor::exception "OscController object already exists" when there is one.
    OscController();
    ~OscController() override;

    static bool Is();
    // Throws qor::exception "OscController object has not been instantiated";
    // never makes one.
    static OscController& Get();

    // What the thread waits between cycles with and reads the time of day
    // from: Os::Thread::Sleep and time by default. Set before Initialize.
    struct CycleClock {
        std::function<void(unsigned int milliseconds)> sleep;
        std::function<std::time_t()> now;
    };
    void SetCycleClock(CycleClock clock);

    // Applies this node's settings, opens what they enable and starts the
    // thread "OSC". True.
    bool Initialize();
    // Switches everything off, closes the sockets and joins the thread; a
    // second call does nothing.
    void Shutdown();

    // False, with an Error line, when a socket could not be bound or listen.
    bool InitInputSocket();
    void CloseInputSocket();
    void InitOutputSocket();
    void CloseOutputSocket();

    // The LAN adapter in use changed: every socket is bound again.
    void HandleEvent(Os::NetworkAdapter const& adapter) override;
    // The new record's settings, when it is this node's console record.
    void LogicalNodeChangeHandler(Comm::ConstObjectRef<Lumadex::LogicalNode> const& before,
                                  Comm::ConstObjectRef<Lumadex::LogicalNode> const& after);
    // Status out. Each message built goes on the queue the next cycle sends.
    void qForOutput(std::unique_ptr<oscpkt::Message> message);
    // A key's LED: recorded, and sent when new or changed while output is on.
    void SendLED(unsigned short keyCode, unsigned short masterId, int state);
    // The host's LED message, for the controller when there is one.
    static void SendLED(FpLedMessage const& message);
    // The on or off phase of every blinking LED (states 2, 3, 6 and 7).
    void iterateFlashLEDs(bool on);
    // The fader of a master moved (position 0 to 0x10000): recorded, and
    // queued while output is on, when its value on the wire changed.
    void HandleFaderXponderValue(std::uint32_t master, std::uint32_t position);
    void sendFADER(std::uint32_t master, std::uint32_t value);
    // What a cuelist or scene playback did, while output is on.
    void SendCue(OSC_ADDRESS row, int list, float cue);
    void SendScene(OSC_ADDRESS row, int scene);
    void Recv_console_led_refresh();
    void Recv_console_fader_refresh();
    void Recv_console_refresh_all();
    // One chunk of a status text from its owner; Get() throws without a controller.
    static void ProcessOscTxt(OscTextMessage const* message);
    // Texts are kept to this many characters, the latest.
    static constexpr int MaxText = 255;

    // One received packet (a datagram or a framed TCP packet).
    void ProcessOSC(void const* bytes, int size);
    // The first row whose address is the address itself or a prefix of it
    // ended by "/", case as it stands; AddressCount for none.
    static std::uint32_t MatchAddress(std::string const& address);
    // One message: matched against the table and handed to its row's action.
    void ProcessOSC(oscpkt::Message& message);
    // The row's letters from the address path after the matched prefix, then
    // from the OSC arguments; false, with an Error line, when one is missing.
    bool pickedArgs(oscpkt::Message& message, int matchedLength, char const* letters, std::vector<int>& ints,
                    std::vector<float>& floats, std::vector<std::string>& strings, std::vector<bool>& bools);
    // The reader's next argument as text; empty for a type that has none.
    static char const* getArgAsString(std::string& text, oscpkt::Message::ArgReader& reader);
    // "2.5" is list 2 cue 5, "2.5.1" list 2 cue 5.1, "7" list 7 without a cue (-1.0).
    bool validLoc(char const* address, std::string& location, int& list, float& cue);

    void Recv_midi_key(OSC_ADDRESS row, bool on, int channel, int note, int velocity);
    void Recv_midi_macro(int number);
    void RecvCue(OSC_ADDRESS row, int list, float cue);
    void RecvScene(OSC_ADDRESS row, int scene);
    void RecvMacro(OSC_ADDRESS row, int macro);
    void Recv_open_cue_path(float page);
    void Recv_fader_move(int master, int value);
    void Recv_master_button(OSC_ADDRESS row, unsigned int keyCode, int master, bool pressed);
    void Recv_button(OSC_ADDRESS row, unsigned int keyCode, bool pressed);
    void Recv_rate_wheel(int delta);
    void Recv_intensity_wheel(int delta);
    void Recv_encoder_wheel(int wheel, int delta);
    void Recv_ewheel_button(int wheel, bool pressed);
    void Recv_trackball(float vertical, float horizontal);
    void Recv_pos_mode_toggle();

    // A list (MID_PROCESS_OSC_LIST_COMMAND) or scene command the host hands
    // back on the main loop: the row, the object's show item id (0xFFFF in
    // either half for the console's chosen playback) and the cue.
    static void ProcessOscCommand(unsigned int address, Lumadex::ShowItemId id, decimal cue);

    // Fader positions received and not yet applied, by master id.
    std::map<std::uint32_t, std::uint32_t> FaderMoves() const;
    std::set<Net::Address> Destinations() const;
    bool UdpInputOpen() const;
    bool TcpListening() const;
    // The bound address of the UDP input socket.
    Net::Address InputAddress() const;
    bool OutputEnabled() const { return m_outputEnabled.load(); }
    bool Running() const { return m_running.load(); }
    std::size_t TcpClientCount() const;
    // The recorded state of a key's LED, by key code and master id (0xFFFF none).
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::pair<std::int32_t, OSC_ADDRESS>> Leds() const;
    // Copies of the messages waiting for the next cycle, in order.
    std::vector<oscpkt::Message> Queued() const;
    bool TcpOutActive() const;

public slots:
    void rxLogicalNodeChange(Gut::Signal const& signal);
    void rxPlaybackChanged(pb::HPlayback const& playback, int change);

private:
    using LedKey = std::pair<std::uint16_t, std::uint16_t>;
    using LedValue = std::pair<std::int32_t, OSC_ADDRESS>;

    static unsigned int ControllerMain(void* argument);
    void tick();
    // The cycle's TCP steps: one accept, the errors, the reads and the count.
    void serviceTcp();
    void receiveUdp();
    // Every queued message as a bundle in a bundle, to every destination and
    // TCP connection while output is on; the queue is emptied either way.
    void sendQueued();
    // Starts a connect without waiting for its outcome; false when refused at once.
    static bool StartConnect(Net::Socket& socket, Net::Address const& to);
    void SendLED(LedKey const& key, LedValue const& value);
    void SendLED(char const* address, bool lit);
    void SendLED(char const* address, unsigned short master, bool lit);
    // The row's argument Error line.
    void ArgumentError(OSC_ADDRESS row) const;
    void ButtonPost(bool pressed, std::uint32_t keyCode, std::uint32_t data2) const;

    std::atomic<bool> m_running{false};
    // Guards every member below.
    mutable Os::CriticalSection m_lock;
    Net::Socket m_udpIn;
    Net::Socket m_tcpListen;
    std::uint32_t m_inputPort = Lumadex::OscOptions::DefaultPort;
    std::unique_ptr<Os::Thread> m_thread;
    std::map<std::uint32_t, std::uint32_t> m_faderMoves;
    std::atomic<bool> m_outputEnabled{false};
    Lumadex::OscOptions::OSC_OUT_PROTOCOL m_outputProtocol = Lumadex::OscOptions::UDP;
    Net::Socket m_udpOut;
    Net::Address m_outputAddress{Net::HostIp(0), Net::HostPort(Lumadex::OscOptions::DefaultPort)};
    std::map<LedKey, LedValue> m_ledMap;
    // The next LED of a refresh; the end while none is under way.
    std::map<LedKey, LedValue>::iterator m_ledRefreshPos = m_ledMap.end();
    std::vector<std::unique_ptr<oscpkt::Message>> m_outQueue;
    std::map<OSC_ADDRESS, QString> m_lastText;
    std::set<Net::Address> m_destinations;
    std::map<std::uint32_t, std::uint32_t> m_faderValues;
    std::map<std::uint32_t, std::uint32_t> m_faderOut;
    // Senders heard from, each logged once.
    std::set<Net::Address> m_senders;
    bool m_registered = false;
    // The thread's datagram buffer.
    std::vector<char> m_receiveBuffer;
    // The outgoing TCP connection exists; before the users, which clear it.
    bool m_tcpOutActive = false;
    std::vector<std::unique_ptr<OscTcpUser>> m_tcpUsers;
    bool m_playbackConnected = false;

    // The thread's own, one controller's life long.
    CycleClock m_clock;
    std::time_t m_lastSecond = 0;
    int m_reinitCount = 0;
    int m_flashPhase = 0;
    long m_lastClientCount = -1;
};

} // namespace pb
