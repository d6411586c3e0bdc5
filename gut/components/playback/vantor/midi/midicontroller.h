#pragma once

#include "hardware/hardware/midi/midi_device.h"
#include "hardware/hardware/timecode/timecode_device.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_midi_options.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/messaging/gut_signal.h"
#include "system/os/oslog.h"
#include "system/qorlib/decimal.h"
#include "system/qorlib/thread_safety.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace pb {

// "PB.MidiController", every severity, and its child "Message", all but Debug.
Os::Log::Context const& MidiControllerLogContext();
Os::Log::Context const& MidiMessageLogContext();

// One number field of Show Control data: ASCII digits and a point, ended by
// 0x00 (consumed), by a byte of 0x80 or more or by the end of the data
// (neither consumed). An empty field is decimal::invalid; `fits` turns false
// for a number whose whole part a decimal cannot hold, which is then
// decimal::invalid too.
decimal GetDecimal(unsigned char const*& cursor, unsigned char const* end, bool& fits);

// The machine's MIDI endpoint: notes and controllers in through the show's
// MIDI mapper as local messages, raw bytes and notes out, Show Control both
// ways and MIDI timecode in, as a timecode source of its own. The host makes
// it once; the receive path runs on the port's receive thread and reads the
// switches and ids, which the options set on the main loop, lock-free.
class MidiController : public Hardware::Timecode::Device {
    Q_OBJECT

public:
    // Show Control command codes this system acts on.
    enum MscCommand : unsigned char {
        MscGo = 0x01,
        MscStop = 0x02,
        MscResume = 0x03,
        MscTimedGo = 0x04,
        MscLoad = 0x05,
        MscGoOff = 0x0B,
        MscStandbyP = 0x11,
        MscStandbyM = 0x12,
        MscOpenCuePath = 0x1D,
    };
    // The most command data one frame carries: 128 bytes in all.
    static constexpr unsigned long MaxMscData = 122;
    // The names of the command codes 0x00 to 0x1E, for log lines.
    static wchar_t const* const mscCommandDisplayString[31];

    // Throws qor::exception "MidiController object already exists" when there is one.
    MidiController();
    ~MidiController() override;

    static bool Is();
    // Throws qor::exception "MidiController object has not been instantiated"
    // when there is none; never makes one.
    static MidiController& Get();

    // Chooses the ports from the desk settings, applies this node's options
    // and follows them; once per object.
    bool Initialize();
    // Stops following the options, switches everything off and closes the ports.
    void Shutdown();

    void ApplyOptions(Lumadex::MidiOptions const& options);
    // 0 to 111; anything else is refused with an Error and changes nothing.
    void SetRealtimeDeviceId(unsigned int id);
    // 112 to 126, likewise.
    void SetRealtimeDeviceGroupId(unsigned int id);
    // The input port is open while any receive switch is on, the output
    // while either transmit switch is.
    void EnableNotesTransmit(bool enable);
    void EnableNotesReceive(bool enable);
    void EnableMscTransmit(bool enable);
    void EnableMscReceive(bool enable);
    void EnableMtcReceive(bool enable);

    unsigned int GetRealtimeDeviceId() const { return m_deviceId.load(); }
    unsigned int GetRealtimeDeviceGroupId() const { return m_groupId.load(); }
    unsigned int GetCommandFormat() const { return m_commandFormat.load(); }
    Hardware::Midi::Device const& GetDevice() const { return m_device; }
    // What the port's parser hands its messages to, the handlers' work
    // without their messages' wrapping.
    Hardware::Midi::Parser::Sink& Input() { return m_input; }

    // Bytes as they are, opening the output whatever the switches say.
    bool SendRaw(unsigned char const* data, unsigned int length);
    bool SendNote(bool on, unsigned char channel, unsigned char note, unsigned char velocity);
    // The command code and its data, framed for this device and format;
    // false with MSC transmit off or more than MaxMscData bytes.
    bool SendMSC(unsigned char const* data, unsigned long length);

    // Applies the new record's options unless the old one is of the same
    // kind with equal options; a record of another kind changes nothing.
    void LogicalNodeChangeHandler(Comm::ConstObjectRef<Lumadex::LogicalNode> const& before,
                                  Comm::ConstObjectRef<Lumadex::LogicalNode> const& after);

    // The receive path, also reached directly by the handlers above.
    void ParseMidiNote(unsigned int message);
    // From the command format up to, not including, the closing 0xF7.
    void ParseMSC(unsigned char const* data, unsigned int count);
    void ParseQuarterFrame(unsigned int message);
    // From the hours byte on.
    void ParseFullTimeFrame(unsigned char const* data, unsigned int count);
    Hardware::TimecodeFormat MTCMessageVal2Format(unsigned char rate) const;

    bool Enable() override;
    bool Disable() override;
    bool IsEnabled() const override;
    bool IsActive() const override;

public slots:
    void SysExHandler(Hardware::Midi::Device::SysExMessage const& message);
    void ShortMsgHandler(Hardware::Midi::Device::ShortMessage const& message);
    void processLogicalNodeChange(Gut::Signal const& signal);

private:
    enum class Switch {
        NotesTransmit,
        NotesReceive,
        MscTransmit,
        MscReceive,
        MtcReceive
    };

    // This program's console record, kept with what it was found from: the
    // show, its arrays' registration and the own node's stamp. A note reads
    // its mapping from here, sparing it the array's lookup, locks and casts;
    // null while the own node is none or not a console.
    struct OwnConsole {
        bool found = false;
        std::uint64_t generation = 0;
        Comm::Database const* database = nullptr;
        std::uint64_t arraysStamp = 0;
        std::uint64_t nodeStamp = 0;
        // Held, so that an unregistration racing with a note cannot free
        // the array whose stamp the note reads.
        qor::counted_ref<Lumadex::LogicalNodeArray> array;
        Comm::ConstObjectRef<Lumadex::LogicalNode> node;
        Lumadex::ConsoleClient const* console = nullptr;
    };
    // The receive path's own calls stay inside the library, where they can
    // be inlined and need no indirection.
    [[gnu::visibility("hidden")]] Lumadex::ConsoleClient const* GetOwnConsole();
    // A public directory's items by number (midicontroller.cpp).
    class DirectoryIndex;
    [[gnu::visibility("hidden")]] Lumadex::ShowItemId LookUp(unsigned int directory, decimal const& number);
    [[gnu::visibility("hidden")]] void TakeNote(unsigned int message);
    [[gnu::visibility("hidden")]] void TakeMsc(unsigned char const* data, unsigned int count);
    [[gnu::visibility("hidden")]] void TakeFullTimeFrame(unsigned char const* data, unsigned int count);

    // A member rather than a base, so that a message's call needs no
    // adjustment of its object.
    class ParserInput final : public Hardware::Midi::Parser::Sink {
    public:
        explicit ParserInput(MidiController& controller) : m_controller(controller) {}
        // Hidden, so that the parser's loop below can inline them.
        [[gnu::visibility("hidden")]] void ShortMessage(std::uint32_t message) override;
        [[gnu::visibility("hidden")]] void SysExMessage(unsigned char const* bytes, std::uint32_t count) override;
        // The parser's loop made for this sink: a message is a direct call.
        void Parse(Hardware::Midi::Parser& parser, unsigned char const* bytes, std::size_t count) override;

    private:
        MidiController& m_controller;
    };

    [[gnu::visibility("hidden")]] void TakeShortMessage(std::uint32_t message);
    [[gnu::visibility("hidden")]] void TakeSysEx(unsigned char const* bytes, std::uint32_t count);
    // Whether a real-time frame to this device number is for this console.
    [[gnu::visibility("hidden")]] bool Addressed(unsigned int device) const;
    // A frame's lines, ahead of what it does and out of its way.
    [[gnu::visibility("hidden"), gnu::cold]] void LogSysEx(unsigned char const* bytes, std::uint32_t count) const;
    void SetSwitch(Switch which, bool enable);
    // The time assembled from a run of quarter frames, reported with the
    // rate code of its last piece.
    [[gnu::visibility("hidden")]] void ReportQuarterFrames(std::uint32_t value, unsigned int rate);

    static std::atomic<MidiController*> M_instance;

    Hardware::Midi::Device m_device;
    // Orders the switch changes and the port calls they make.
    qor::checked_mutex m_switchLock; // a leaf
    std::atomic<bool> m_notesTransmit{false};
    std::atomic<bool> m_notesReceive{false};
    std::atomic<bool> m_mscTransmit{false};
    std::atomic<bool> m_mscReceive{false};
    std::atomic<bool> m_mtcReceive{false};
    std::atomic<std::uint32_t> m_deviceId{0};
    // No group until the options give one.
    std::atomic<std::uint32_t> m_groupId{0};
    std::atomic<std::uint32_t> m_commandFormat{1};
    // The receive thread's alone.
    OwnConsole m_ownConsole;
    // The lists', the scenes' and the pages' directories.
    std::unique_ptr<DirectoryIndex> m_directories[3];
    std::uint8_t m_quarterFrameMask = 0;
    // The run's value by piece: piece n's nibble in byte n.
    std::array<std::uint8_t, 8> m_quarterFrameValue{};
    ParserInput m_input{*this};
};

// Applies a decoded Show Control command on the main loop: the playback is
// array 2 (cuelists) or 5 (scenes) over the item index, 0xFFFF in either
// half for the console's chosen playback.
class MidiTimecode {
public:
    static void ProcessMscCommand(unsigned int command, Lumadex::ShowItemId playback, decimal cue);
};

void ProcessMscCommand(unsigned int command, Lumadex::ShowItemId playback, decimal cue);

} // namespace pb
