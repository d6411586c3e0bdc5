/*
 * Runs a MIDI device against pseudo-terminals standing in for raw MIDI nodes and a table standing
 * in for the sound system's device list. The fixture links a terminal under a temporary root, the
 * table gives the name at each index, and the device finds its node by looking up the name it was
 * set to. Incoming bytes arrive on the device's own thread, so a recorder collects them under a
 * lock and the tests wait for a count before they compare. Outgoing bytes are read back from the
 * terminal. Receiving has to be off before a recorder or receiver goes out of scope.
 */
#include "hardware/hardware/midi/midi_device.h"

#include "hardware/hardware/midi/midi_sequencer.h"
#include "hardware/hardware/timecode/timecode_device_cd.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/hardware/PseudoTerminal.h"
#include "testsupport/hardware/SimulatedCdDrive.h"
#include "testsupport/hardware/TableSequencer.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

using namespace Hardware::Midi;
using namespace std::chrono_literals;

namespace {

using testsupport::TableSequencer;

// The first byte on the wire is the lowest of the packed value, so 90 3C 7F reads "7F3C90".
// Leading zeros are not printed: 90 3E 00 is "3E90".
std::string Hex(std::uint32_t message)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", message);
    return text;
}

std::string SysExText(unsigned char const* bytes, std::uint32_t count)
{
    std::string text = "sysex";
    for (std::uint32_t i = 0; i < count; ++i) {
        // Room for a space, two digits and the terminator.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

// What a port delivers, on whichever thread.
class MessageRecorder {
public:
    // With connect false the device has no slot of this recorder, which lets a test see what a
    // receiver is told on its own.
    explicit MessageRecorder(Hardware::Midi::Device& device, bool connect = true)
    {
        if (connect)
            Connect(device);
    }

    // Direct connections run the lambdas on the thread that emits; a queued one would hide which
    // thread that is. The context object is the device, so the connections last as long as the
    // device does, not the recorder.
    void Connect(Hardware::Midi::Device& device)
    {
        QObject::connect(
            &device, &Hardware::Midi::Device::txShortMessage, &device,
            [this](Hardware::Midi::Device::ShortMessage const& m) { Add(Hex(m.message), m.id); }, Qt::DirectConnection);
        QObject::connect(
            &device, &Hardware::Midi::Device::txSysExMessage, &device,
            [this](Hardware::Midi::Device::SysExMessage const& m) { Add(SysExText(m.bytes, m.count), m.id); },
            Qt::DirectConnection);
        QObject::connect(
            &device, &Hardware::Midi::Device::txMidiDeviceAdded, &device,
            [this](Hardware::Midi::Device::Id const&) { ++m_added; }, Qt::DirectConnection);
        QObject::connect(
            &device, &Hardware::Midi::Device::txMidiDeviceRemoved, &device,
            [this](Hardware::Midi::Device::Id const&) { ++m_removed; }, Qt::DirectConnection);
    }

    // The count is the total since the recorder was made, so messages that came before the call
    // are included. False means the limit passed first.
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit = 3s)
    {
        qor::checked_lock hold(m_lock);
        return m_changed.wait_for(hold.native(), limit,
                                  [&]() GUT_REQUIRES(m_lock) { return m_messages.size() >= count; });
    }
    // Returns a copy, so the caller compares without holding the lock while the receiving thread
    // may still add.
    std::vector<std::string> Messages() const
    {
        qor::checked_lock hold(m_lock);
        return m_messages;
    }
    std::vector<std::thread::id> Threads() const
    {
        qor::checked_lock hold(m_lock);
        return m_threads;
    }
    std::vector<Hardware::Midi::Device::Id> Ids() const
    {
        qor::checked_lock hold(m_lock);
        return m_ids;
    }

    // Atomic because the slots count on the emitting thread without taking the lock.
    std::atomic<int> m_added{0};
    std::atomic<int> m_removed{0};

    // One locked step appends to all three lists, so the same index in each describes the same
    // message. The thread noted is the caller's, which is the delivering one.
    void Add(std::string text, Hardware::Midi::Device::Id id)
    {
        qor::checked_lock hold(m_lock);
        m_messages.push_back(std::move(text));
        m_threads.push_back(std::this_thread::get_id());
        m_ids.push_back(id);
        m_changed.notify_all();
    }

    mutable qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_messages GUT_GUARDED_BY(m_lock);
    std::vector<std::thread::id> m_threads;
    std::vector<Hardware::Midi::Device::Id> m_ids GUT_GUARDED_BY(m_lock);
};

// A port's receiver, into a recorder, each text marked.
class ReceiverRecorder final : public Parser::Sink {
public:
    // Writes into the same recorder as the slots, so a single list shows the order between
    // receiver and slot.
    explicit ReceiverRecorder(MessageRecorder& record) : m_record(record) {}
    void ShortMessage(std::uint32_t message) override { m_record.Add("receiver " + Hex(message), {}); }
    void SysExMessage(unsigned char const* bytes, std::uint32_t count) override
    {
        m_record.Add("receiver " + SysExText(bytes, count), {});
    }

private:
    MessageRecorder& m_record;
};

// Raw MIDI nodes "/dev/midi", "/dev/midi1", ... under the test's root, each a
// pseudo-terminal in raw mode that can be pulled out and plugged in again.
class MidiDeviceTest : public ::testing::Test {
protected:
    // The directory has to exist before a node can be linked into it, and the table has to be
    // installed before a test uses a port.
    MidiDeviceTest()
    {
        mkdir((m_root / "dev").c_str(), 0755);
        SetSequencer(&m_sequencer);
    }
    // Runs before the members are destroyed, so the table is uninstalled while it still exists.
    ~MidiDeviceTest() override { SetSequencer(nullptr); }

    // Index 0 becomes "dev/midi" and index 3 "dev/midi3". Raw mode keeps the terminal from echoing
    // or interpreting bytes, as it would 0x03. The old link goes first because symlink fails on an
    // existing path. The reference holds until the index is plugged again or unplugged.
    testsupport::PseudoTerminal& Plug(int index)
    {
        auto pty = std::make_unique<testsupport::PseudoTerminal>();
        termios raw = pty->Settings();
        cfmakeraw(&raw);
        pty->SetSettings(raw);
        std::string const path = NodePath(index);
        unlink(path.c_str());
        EXPECT_EQ(symlink(pty->SlavePath().c_str(), path.c_str()), 0);
        m_ports[index] = std::move(pty);
        return *m_ports[index];
    }

    // The name goes before the terminal, so an attempt to open it again finds no node.
    void Unplug(int index)
    {
        unlink(NodePath(index).c_str());
        m_ports.erase(index);
    }

    std::string NodePath(int index) const { return m_root / (index ? "dev/midi" + std::to_string(index) : "dev/midi"); }

    // Declared before the prefix, which is built from its path, and therefore destroyed after it.
    testsupport::TempDir m_root;
    testsupport::ScopedRootPrefix m_prefix{m_root.Path()};
    TableSequencer m_sequencer;
    std::map<int, std::unique_ptr<testsupport::PseudoTerminal>> m_ports;
};

long long ElapsedMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST_F(MidiDeviceTest, DeviceListsFromTheSequencer)
{
    // Five entries give three names: sorted, "Synth" once, and the one without a name left out.
    m_sequencer.SetDevices({"Synth", "Keyboard", std::nullopt, "Synth", "Akai"});
    std::vector<std::wstring> const names{L"Akai", L"Keyboard", L"Synth"};
    EXPECT_EQ(Hardware::Midi::Device::GetInputs(), names);
    EXPECT_EQ(Hardware::Midi::Device::GetOutputs(), names);

    // A failure to count or to open shows up as an empty list.
    m_sequencer.FailCount(true);
    EXPECT_TRUE(Hardware::Midi::Device::GetInputs().empty());
    m_sequencer.FailCount(false);
    m_sequencer.FailOpen(true);
    EXPECT_TRUE(Hardware::Midi::Device::GetOutputs().empty());
}

TEST_F(MidiDeviceTest, ReceivesOnItsOwnThread)
{
    // Two devices of one name: the later one (index 3) is opened.
    m_sequencer.SetDevices({"Other", "Synth", "Spare", "Synth"});
    testsupport::PseudoTerminal& earlier = Plug(1);
    testsupport::PseudoTerminal& later = Plug(3);
    Hardware::Midi::Device device;
    MessageRecorder recorder(device);
    device.SetInput(L"Synth");
    EXPECT_FALSE(device.IsReceiveEnabled());
    device.EnableReceive(true);
    EXPECT_TRUE(device.IsReceiveEnabled());
    device.EnableReceive(true); // on already: nothing more
    EXPECT_EQ(recorder.m_added.load(), 1);

    // Sent first, so that if the wrong node were open its note would spoil the list below.
    ASSERT_TRUE(earlier.Receive({0x90, 0x01, 0x01}));
    // Five messages: a note, a second by running status, the clock, then FE ahead of the SysEx it
    // interrupts, which arrives without it.
    ASSERT_TRUE(later.Receive({0x90, 0x3C, 0x7F, 0x3E, 0x00, 0xF8, 0xF0, 0x7F, 0x01, 0xFE, 0xF7}));
    ASSERT_TRUE(recorder.WaitFor(5));
    // Leaves time for a surplus message to show up.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder.Messages(), (std::vector<std::string>{"7F3C90", "3E90", "F8", "FE", "sysex F0 7F 01 F7"}));
    for (std::thread::id id : recorder.Threads())
        EXPECT_NE(id, std::this_thread::get_id());
    for (Hardware::Midi::Device::Id const& id : recorder.Ids())
        EXPECT_EQ(id, (Hardware::Midi::Device::Id{&device, 0}));

    // Stopping wakes the thread out of its wait at once.
    auto const start = std::chrono::steady_clock::now();
    device.EnableReceive(false);
    EXPECT_LT(ElapsedMs(start), 200);
    EXPECT_FALSE(device.IsReceiveEnabled());
    EXPECT_EQ(recorder.m_removed.load(), 1);
    // The port is still plugged in, so only the stopped receiver keeps the count at five.
    ASSERT_TRUE(later.Receive({0x90, 0x40, 0x40}));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.Messages().size(), 5u);
}

// With no slot connected, the receiver alone is told the messages, in the
// order read; once one is, each message reaches the receiver, then the slot.
TEST_F(MidiDeviceTest, TheReceiverIsToldEachMessageAloneOrBeforeTheSlots)
{
    m_sequencer.SetDevices({"Synth"});
    testsupport::PseudoTerminal& port = Plug(0);
    Hardware::Midi::Device device;
    MessageRecorder record(device, false);
    ReceiverRecorder receiver(record);
    device.SetReceiver(&receiver);
    device.SetInput(L"Synth");
    device.EnableReceive(true);
    ASSERT_TRUE(port.Receive({0x90, 0x3C, 0x7F, 0xF0, 0x7F, 0x01, 0xF7, 0xF1, 0x25}));
    // All three have to be in before the slots are connected, or one of them could reach a slot
    // too.
    ASSERT_TRUE(record.WaitFor(3));
    record.Connect(device);
    ASSERT_TRUE(port.Receive({0x80, 0x3C, 0x00, 0xF0, 0x02, 0xF7}));
    // Three so far, plus two messages told twice each, makes seven.
    ASSERT_TRUE(record.WaitFor(7));
    std::this_thread::sleep_for(50ms);
    device.EnableReceive(false);
    // The receiver is destroyed before the device, so the device must let go of it, and only once
    // receiving is off.
    device.SetReceiver(nullptr);
    EXPECT_EQ(record.Messages(),
              (std::vector<std::string>{"receiver 7F3C90", "receiver sysex F0 7F 01 F7", "receiver 25F1",
                                        "receiver 3C80", "3C80", "receiver sysex F0 02 F7", "sysex F0 02 F7"}));
}

TEST_F(MidiDeviceTest, UnpluggedInputIsOpenedAgain)
{
    m_sequencer.SetDevices({"Synth"});
    Hardware::Midi::Device device;
    MessageRecorder recorder(device);
    device.SetInput(L"Synth");
    // Not there yet: retried until it is.
    device.EnableReceive(true);
    // Lets the first attempts fail while there is no node.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(Plug(0).Receive({0xC2, 0x05}));
    ASSERT_TRUE(recorder.WaitFor(1));

    Unplug(0);
    // Time for the port to notice the loss before a new terminal takes the same name.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(Plug(0).Receive({0xC3, 0x06}));
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_EQ(recorder.Messages(), (std::vector<std::string>{"5C2", "6C3"}));
    device.EnableReceive(false);
}

TEST_F(MidiDeviceTest, TransmitsWithRunningStatus)
{
    m_sequencer.SetDevices({"Out"});
    testsupport::PseudoTerminal& port = Plug(0);
    Hardware::Midi::Device device;
    device.SetOutput(L"Out");
    unsigned char const bytes[] = {0xF0, 0x01, 0xF7};

    // Transmit off: false, nothing opened.
    int const opens = m_sequencer.Opens();
    // Neither refusal may even open the sequencer, which the count of opens shows.
    EXPECT_FALSE(device.SendBuffer(bytes, 3));
    EXPECT_FALSE(device.SendShortMessage(0x7F3C90));
    EXPECT_EQ(m_sequencer.Opens(), opens);

    device.EnableTransmit(true);
    EXPECT_TRUE(device.IsTransmitEnabled());
    EXPECT_TRUE(device.SendBuffer(bytes, 3));
    EXPECT_EQ(port.ReadSent(3), (std::vector<unsigned char>{0xF0, 0x01, 0xF7}));

    struct Step {
        std::uint32_t message;
        bool sent;
        std::vector<unsigned char> bytes;
    };
    // The steps build on each other. The second note drops 0x90 because the first set it, and 0xF8
    // clears it, so the next note goes in full. The two refused messages write nothing and leave
    // the status in force, so the last note is again two bytes.
    std::vector<Step> const steps{
        {0x7F3C90, true, {0x90, 0x3C, 0x7F}},
        {0x7F3C90, true, {0x3C, 0x7F}},
        {0x003E90, true, {0x3E, 0x00}},
        {0xF8, true, {0xF8}},
        {0x7F3C90, true, {0x90, 0x3C, 0x7F}}, // after a system status: in full
        {0x0201F0, false, {}},                // a SysEx start is no short message
        {0x3C, false, {}},
        {0x7F3C90, true, {0x3C, 0x7F}},
    };
    for (Step const& s : steps) {
        SCOPED_TRACE(s.message);
        EXPECT_EQ(device.SendShortMessage(s.message), s.sent);
        // Draining for a fixed time, rather than reading a known count, also catches bytes that
        // should not have been sent.
        EXPECT_EQ(port.Drain(30ms), s.bytes);
    }

    // 0x90 is still in force from the last step, yet both notes must now carry it.
    device.EnableTxRunningStatus(false);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(device.SendShortMessage(0x7F3C90));
        EXPECT_EQ(port.ReadSent(3), (std::vector<unsigned char>{0x90, 0x3C, 0x7F}));
    }

    // Disabled: closed and refused.
    device.EnableTransmit(false);
    EXPECT_FALSE(device.SendBuffer(bytes, 3));

    // A name the sound system does not list is tried on every send.
    device.EnableTransmit(true);
    device.SetOutput(L"Missing");
    EXPECT_FALSE(device.SendBuffer(bytes, 3));
    EXPECT_FALSE(device.SendBuffer(bytes, 3));
    // Nothing meant for the disabled or the missing output ended up at the old port.
    EXPECT_EQ(port.Drain(30ms), std::vector<unsigned char>{});
}

TEST_F(MidiDeviceTest, UnpluggedOutputFailsAndIsOpenedAgain)
{
    m_sequencer.SetDevices({"Out"});
    Plug(0);
    Hardware::Midi::Device device;
    device.SetOutput(L"Out");
    device.EnableTransmit(true);
    unsigned char const clock[] = {0xF8};
    // Opens the output, so that the unplugging hits an open one.
    ASSERT_TRUE(device.SendBuffer(clock, 1));

    Unplug(0);
    EXPECT_FALSE(device.SendBuffer(clock, 1)); // the write fails and closes the output
    EXPECT_FALSE(device.SendBuffer(clock, 1)); // the node is gone

    testsupport::PseudoTerminal& again = Plug(0);
    // Plugging in is enough: the send itself opens the node, with no new SetOutput or
    // EnableTransmit.
    ASSERT_TRUE(device.SendBuffer(clock, 1));
    EXPECT_EQ(again.ReadSent(1), (std::vector<unsigned char>{0xF8}));
}

TEST_F(MidiDeviceTest, LeavesTheProcessSignalHandlersAlone)
{
    // The port and the CD source each wake their own thread; neither takes a
    // signal of the process for it.
    static std::atomic<int> caught{0};
    // The handler is a plain function pointer, so its lambda can capture nothing and counts in a
    // static.
    struct sigaction mine {};
    mine.sa_handler = [](int) { ++caught; };
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &mine, &before), 0);

    m_sequencer.SetDevices({"Synth"});
    Plug(0);
    testsupport::SimulatedCdDrive drive;
    drive.InsertDisc({150}, 75 * 60);
    Hardware::Timecode::DeviceCd cd(nullptr, drive);
    Hardware::Midi::Device device;
    device.SetInput(L"Synth");
    device.EnableReceive(true);
    ASSERT_TRUE(cd.Enable());
    // Gives both threads time to start, so that a handler they installed would be seen.
    std::this_thread::sleep_for(100ms);

    struct sigaction now {};
    sigaction(SIGUSR1, nullptr, &now);
    EXPECT_EQ(now.sa_handler, mine.sa_handler);

    auto const start = std::chrono::steady_clock::now();
    device.EnableReceive(false);
    cd.Disable();
    EXPECT_LT(ElapsedMs(start), 300);
    // Read after both stops, since waking a thread is when a signal would be raised.
    EXPECT_EQ(caught.load(), 0);
    // The handler belongs to the whole process, so the former one is put back for later tests.
    sigaction(SIGUSR1, &before, nullptr);
}
