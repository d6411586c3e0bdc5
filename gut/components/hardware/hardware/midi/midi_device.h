#pragma once

#include "hardware/hardware/midi/midi_message.h"
#include "hardware/hardware/midi/midi_parser.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Empty: calling it keeps the unit that registers Hardware::MscComFormat linked.
void Midi_LinkControl();
// Keeps every registering unit of the library linked.
void Hardware_LinkControl();

namespace Hardware::Midi {

class _DeviceImpl;

// The console's MIDI port: one device of the sound system opened by name for
// input and one for output. Received bytes are parsed on the "Midi Receiver"
// thread and delivered there as signals, so slots connected directly run on
// it. Sending writes the output from the caller's thread; short messages use
// running status on transmit and come from one thread.
class Device : public QObject {
    Q_OBJECT

public:
    struct Id {
        Device* device = nullptr;
        std::uint32_t index = 0;

        bool operator==(Id const&) const = default;
    };
    // A packed message: status in bits 0-7, data bytes in bits 8-15 and 16-23.
    struct ShortMessage {
        Id id;
        std::uint32_t message = 0;
    };
    // From the start byte 0xF0 to the end byte 0xF7; the bytes belong to the
    // receiver and are valid while the signal is delivered.
    struct SysExMessage {
        Id id;
        unsigned char const* bytes = nullptr;
        std::uint32_t count = 0;
    };

    static constexpr unsigned char const (&noteMessageLength)[16] = Midi::noteMessageLength;
    static constexpr std::uint32_t const (&systemMessageLength)[16] = Midi::systemMessageLength;

    // Nothing open, receive and transmit off, running status on transmit on.
    Device();
    // Stops receiving and transmitting and waits for the receive thread.
    ~Device() override;

    // Starts or stops the receive thread; stopping waits for it.
    void EnableReceive(bool enable);
    bool IsReceiveEnabled() const;
    // Allows sending, opened by the next send; disabling closes the output.
    void EnableTransmit(bool enable);
    bool IsTransmitEnabled() const;
    // The device names for the next opening; an open port stays open.
    void SetInput(std::wstring const& name);
    void SetOutput(std::wstring const& name);

    // The sound system's MIDI device names in character order; both the same.
    static std::vector<std::wstring> GetInputs();
    static std::vector<std::wstring> GetOutputs();

    // True when every byte was written. A failed write closes the output,
    // which the next send opens again.
    virtual bool SendBuffer(unsigned char const* bytes, unsigned int count);
    // False, sending nothing, for a value that is not a short message (no
    // status byte, or the start of a system-exclusive message: send that
    // with SendBuffer).
    bool SendShortMessage(std::uint32_t message);
    void EnableTxRunningStatus(bool enable) { m_txRunningStatus = enable; }

    // Told every message received, on the receive thread, before the
    // signals; while no slot is connected to them, the port's parser hands
    // its messages to the receiver alone, sparing each Qt's activation. A
    // receiver replaced while receiving may still be told the rest of a read:
    // it must stay until receiving is off.
    void SetReceiver(Parser::Sink* receiver) { m_receiver.store(receiver); }

signals:
    void txMidiDeviceAdded(Hardware::Midi::Device::Id const& id);
    void txMidiDeviceRemoved(Hardware::Midi::Device::Id const& id);
    void txSysExMessage(Hardware::Midi::Device::SysExMessage const& message);
    void txShortMessage(Hardware::Midi::Device::ShortMessage const& message);

private:
    friend class _DeviceImpl;

    std::atomic<Parser::Sink*> m_receiver{nullptr};
    bool m_txRunningStatus = true;
    unsigned char m_lastStatus = 0;
    std::unique_ptr<_DeviceImpl> m_pImpl;
};

} // namespace Hardware::Midi
