#include "hardware/dravik/signaller/WidgetSignaller.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

using Hardware::GUID_DEVINTERFACE_QVXUMDMXD;
using Hardware::GUID_DEVINTERFACE_QVXUMLTCD;
using Hardware::WidgetManager;
using Hardware::WidgetMapData;
using Hardware::WidgetSignaller;
using testing::ElementsAre;

namespace {

// The event a test reader decodes: the report's first byte.
struct ByteEvent : Hardware::Dravik::Event {
    std::uint8_t first = 0;
};

void FirstByteReader(WidgetMapData const& node, void* context, void* data, unsigned long size)
{
    auto const* reader = static_cast<Hardware::ReaderContext*>(context);
    ByteEvent event;
    event.first = size ? *static_cast<std::uint8_t*>(data) : 0;
    reader->m_readback(node, reader->m_target, &event);
}

// What the slots saw, each with the signaller's index of the device at the
// moment of the signal.
class SignalLog {
public:
    explicit SignalLog(WidgetSignaller& signaller) : m_signaller(signaller)
    {
        auto const record = [this](char const* what, WidgetMapData const& node) {
            Add(std::string(what) + ":" + std::to_string(m_signaller.GetWidgetIndex(node)));
        };
        QObject::connect(
            &signaller, &WidgetSignaller::widgetAdded, &signaller,
            [record](WidgetMapData const& node) { record("added", node); }, Qt::DirectConnection);
        QObject::connect(
            &signaller, &WidgetSignaller::widgetRemoved, &signaller,
            [record](WidgetMapData const& node) { record("removed", node); }, Qt::DirectConnection);
        QObject::connect(
            &signaller, &WidgetSignaller::widgetFailed, &signaller,
            [record](WidgetMapData const& node) { record("failed", node); }, Qt::DirectConnection);
        QObject::connect(
            &signaller, &WidgetSignaller::widgetRead, &signaller,
            [this](WidgetSignaller::Event const& event) {
                auto const* bytes = dynamic_cast<ByteEvent const*>(event.m_pEvent);
                Add("read:" + std::to_string(m_signaller.GetWidgetIndex(*event.m_pMapData)) + ":" +
                    std::to_string(bytes ? bytes->first : -1));
            },
            Qt::DirectConnection);
    }

    bool WaitFor(std::size_t count)
    {
        qor::checked_lock hold(m_lock);
        return m_changed.wait_for(hold.native(), std::chrono::seconds(5),
                                  [&]() GUT_REQUIRES(m_lock) { return m_seen.size() >= count; });
    }

    std::vector<std::string> Seen() const
    {
        qor::checked_lock hold(m_lock);
        return m_seen;
    }

private:
    void Add(std::string text)
    {
        {
            qor::checked_lock hold(m_lock);
            m_seen.push_back(std::move(text));
        }
        m_changed.notify_all();
    }

    WidgetSignaller& m_signaller;
    mutable qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_seen GUT_GUARDED_BY(m_lock);
};

void SettleSignals()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Holds the next rescan of the device directory for a while right after it
// has locked the manager's node map, before it looks at the class callbacks:
// what another thread does meanwhile falls inside the rescan.
class RescanHold : public Os::Log::Writer {
public:
    RescanHold() : Os::Log::Writer("RescanHold") {}

    bool WriteLog(unsigned int, Os::Log::Context const& context, Os::Log::Severity const&, unsigned int, char const*,
                  Os::ThreadId, char const*, char const*, char const*, unsigned int, char const* text,
                  unsigned int) override
    {
        if (context.GetFullName() != "Dravik.Manager" || std::string(text).rfind("Enter widget map", 0) != 0 ||
            !m_armed.exchange(false))
            return true;
        {
            qor::checked_lock hold(m_lock);
            m_held = true;
        }
        m_changed.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return true;
    }

    void Arm() { m_armed.store(true); }
    bool WaitHeld()
    {
        qor::checked_lock hold(m_lock);
        return m_changed.wait_for(hold.native(), std::chrono::seconds(5),
                                  [&]() GUT_REQUIRES(m_lock) { return m_held; });
    }

private:
    std::atomic<bool> m_armed{false};
    qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    bool m_held GUT_GUARDED_BY(m_lock) = false;
};

class WidgetSignallerTest : public testing::Test {
protected:
    void TearDown() override { signaller.UnregisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD); }

    testsupport::DeviceSimulator sim;
    WidgetSignaller signaller{&FirstByteReader};
    SignalLog seen{signaller};
};

TEST_F(WidgetSignallerTest, RegistrationReportsThePresentDevicesListedBeforeEachSignal)
{
    sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 1);
    sim.Plug(&GUID_DEVINTERFACE_QVXUMLTCD, 0);

    EXPECT_TRUE(signaller.RegisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD));
    EXPECT_THAT(seen.Seen(), ElementsAre("added:0", "added:1"));
    ASSERT_EQ(signaller.GetActiveWidgetCount(), 2);
    EXPECT_EQ(signaller.GetWidget(0).GetPath(), qor::string<wchar_t>((sim.Directory() + "umdmx0").c_str()));
    EXPECT_EQ(signaller.GetWidget(1).GetPath(), qor::string<wchar_t>((sim.Directory() + "umdmx1").c_str()));
    EXPECT_EQ(signaller.GetActiveWidgets().size(), 2u);
}

TEST_F(WidgetSignallerTest, AnArrivalIsListedBeforeWidgetAddedAndARemovalTakenOffAfterWidgetRemoved)
{
    signaller.RegisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD);
    testsupport::SimulatedNode& first = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    ASSERT_TRUE(seen.WaitFor(1));
    testsupport::SimulatedNode& second = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 1);
    ASSERT_TRUE(seen.WaitFor(2));

    first.Unplug();
    ASSERT_TRUE(seen.WaitFor(3));
    SettleSignals();
    // The removed device had index 0 during its signal; the other one moves up.
    EXPECT_THAT(seen.Seen(), ElementsAre("added:0", "added:1", "removed:0"));
    ASSERT_EQ(signaller.GetActiveWidgetCount(), 1);
    EXPECT_EQ(signaller.GetWidget(0).GetPath(), qor::string<wchar_t>(second.Path().c_str()));
}

// Each device is reported once, and only while present, whatever the device
// directory does while a class is registered or unregistered.
TEST_F(WidgetSignallerTest, ADeviceArrivingDuringRegistrationIsReportedOnce)
{
    // The mask reaches only contexts that exist: the manager's comes with it.
    WidgetManager::Init();
    testsupport::ScopedLogMask const debug("Dravik.Manager", Os::Log::All);
    qor::counted_ref<Os::Log::Writer> const writer(new RescanHold);
    auto& hold = static_cast<RescanHold&>(*writer);
    ASSERT_TRUE(Os::Log::Manager::Get()->RegisterWriter(writer));
    hold.Arm();
    sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    ASSERT_TRUE(hold.WaitHeld());
    signaller.RegisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD);
    SettleSignals();
    Os::Log::Manager::Get()->UnregisterWriter("RescanHold");
    EXPECT_THAT(seen.Seen(), ElementsAre("added:0"));
    EXPECT_EQ(signaller.GetActiveWidgetCount(), 1);
}

TEST_F(WidgetSignallerTest, ADeviceLeavingWhileTheRegistrationListsIsNotListed)
{
    sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    testsupport::SimulatedNode& second = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 1);
    WidgetMapData const gone(second.WidePath().c_str(), &GUID_DEVINTERFACE_QVXUMDMXD);
    // The first device's report comes before the second's: the second leaves then.
    bool first = true;
    QObject::connect(
        &signaller, &WidgetSignaller::widgetAdded, &signaller,
        [&](WidgetMapData const&) {
            if (!std::exchange(first, false))
                return;
            second.Unplug();
            for (int i = 0; i < 250 && WidgetManager::IsOpen(gone); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            SettleSignals();
        },
        Qt::DirectConnection);
    signaller.RegisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD);
    SettleSignals();
    EXPECT_THAT(seen.Seen(), ElementsAre("added:0"));
    EXPECT_EQ(signaller.GetActiveWidgetCount(), 1);
    EXPECT_EQ(signaller.GetWidgetIndex(gone), -1);
}

TEST_F(WidgetSignallerTest, ADeviceArrivingDuringUnregistrationIsNotLeftListed)
{
    sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    signaller.RegisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD);
    // While the removal is reported, another device of the class arrives.
    QMetaObject::Connection const arrival = QObject::connect(
        &signaller, &WidgetSignaller::widgetRemoved, &signaller,
        [&](WidgetMapData const&) {
            sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 1);
            for (int i = 0; i < 25 && seen.Seen().size() < 3; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        },
        Qt::DirectConnection);
    signaller.UnregisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD);
    QObject::disconnect(arrival);
    SettleSignals();
    EXPECT_THAT(seen.Seen(), ElementsAre("added:0", "removed:0"));
    EXPECT_EQ(signaller.GetActiveWidgetCount(), 0);
}

TEST_F(WidgetSignallerTest, AutoReadStartsTheReaderOnArrivalAndRemovalStopsIt)
{
    signaller.SetAutoReadRegister(true);
    EXPECT_TRUE(signaller.GetAutoReadRegister());
    testsupport::SimulatedNode& device = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    signaller.RegisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD);
    ASSERT_TRUE(device.WaitUntilRead());
    ASSERT_TRUE(device.Report({0x54, 1, 2}));
    ASSERT_TRUE(seen.WaitFor(2));
    EXPECT_THAT(seen.Seen(), ElementsAre("added:0", "read:0:84"));

    // The hang-up fails the read before the node leaves.
    device.Unplug();
    ASSERT_TRUE(seen.WaitFor(3));
    for (int i = 0; i < 100 && seen.Seen().back() != "removed:0"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(seen.Seen().back(), "removed:0");
    // Taken off after the signal, and no reader is left holding the node.
    for (int i = 0; i < 100 && (device.OpenCount() != 0 || signaller.GetActiveWidgetCount() != 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(signaller.GetActiveWidgetCount(), 0);
    EXPECT_EQ(device.OpenCount(), 0u);
}

TEST_F(WidgetSignallerTest, WithoutAutoReadAnArrivalStartsNoReader)
{
    testsupport::SimulatedNode& device = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    signaller.RegisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD);
    EXPECT_FALSE(device.WaitUntilRead(200));

    // Started by hand, it reads.
    EXPECT_TRUE(signaller.RegisterWidgetReader(signaller.GetWidget(0)));
    ASSERT_TRUE(device.WaitUntilRead());
    ASSERT_TRUE(device.Report({7}));
    ASSERT_TRUE(seen.WaitFor(2));
    EXPECT_EQ(seen.Seen()[1], "read:0:7");
    // The class unregistration stops it with the removal it reports.
    signaller.UnregisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD);
    EXPECT_THAT(seen.Seen(), ElementsAre("added:0", "read:0:7", "removed:0"));
    EXPECT_EQ(signaller.GetActiveWidgetCount(), 0);
}

TEST_F(WidgetSignallerTest, AFailedDeviceStaysListed)
{
    testsupport::SimulatedNode& device = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    signaller.RegisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD);
    device.FailRequest(Hardware::PanelRequest::Beacon, EIO);
    Hardware::Dravik widget(signaller.GetWidget(0));
    EXPECT_FALSE(widget.Beacon());
    ASSERT_TRUE(seen.WaitFor(2));
    EXPECT_THAT(seen.Seen(), ElementsAre("added:0", "failed:0"));
    EXPECT_EQ(signaller.GetActiveWidgetCount(), 1);
}

TEST_F(WidgetSignallerTest, AnEntryOutsideTheListIsADefaultMapData)
{
    sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    EXPECT_TRUE(signaller.GetWidget(0).GetPath().empty());
    signaller.RegisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD);
    for (int index : {-1, 1, 2}) {
        WidgetMapData const entry = signaller.GetWidget(index);
        EXPECT_TRUE(entry.GetPath().empty()) << index;
        EXPECT_EQ(entry.GetHandle(), -1) << index;
        EXPECT_EQ(entry.GetClassKey(), nullptr) << index;
    }
    EXPECT_EQ(signaller.GetWidgetIndex(WidgetMapData(L"/dev/umdmx9", &GUID_DEVINTERFACE_QVXUMDMXD)), -1);
}

TEST_F(WidgetSignallerTest, OneRemovalTakesOffANodeListedTwice)
{
    WidgetMapData const node(L"/dev/umdmx0", &GUID_DEVINTERFACE_QVXUMDMXD);
    WidgetSignaller::WidgetCallback(node, Hardware::WidgetAdded, &signaller);
    WidgetSignaller::WidgetCallback(node, Hardware::WidgetAdded, &signaller);
    EXPECT_EQ(signaller.GetActiveWidgetCount(), 2);
    WidgetSignaller::WidgetCallback(node, Hardware::WidgetRemoved, &signaller);
    EXPECT_EQ(signaller.GetActiveWidgetCount(), 0);
    EXPECT_THAT(seen.Seen(), ElementsAre("added:0", "added:0", "removed:0"));
}

TEST_F(WidgetSignallerTest, ASignallerWithoutReaderLogsOnEveryRemovalAndRefusesReaders)
{
    testsupport::ScopedLogRecorder recorder;
    WidgetSignaller silent(nullptr);
    silent.SetAutoReadRegister(true);
    testsupport::SimulatedNode& device = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    silent.RegisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD);
    EXPECT_FALSE(silent.RegisterWidgetReader(silent.GetWidget(0)));
    silent.UnregisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD);
    EXPECT_FALSE(device.WaitUntilRead(100));

    std::vector<testsupport::LogRecord> errors;
    for (testsupport::LogRecord const& record : recorder->Records())
        if (record.context == "Dravik.Signaller")
            errors.push_back(record);
    // The arrival's automatic registration, the explicit one and the removal.
    ASSERT_EQ(errors.size(), 3u);
    for (testsupport::LogRecord const& record : errors) {
        EXPECT_EQ(record.text, "Readback function not set");
        EXPECT_EQ(record.severity, Os::Log::Error);
    }
}

TEST_F(WidgetSignallerTest, AnUnknownEventIsLoggedAndChangesNothing)
{
    testsupport::ScopedLogRecorder recorder;
    WidgetMapData const node(L"/dev/umdmx0", &GUID_DEVINTERFACE_QVXUMDMXD);
    WidgetSignaller::WidgetCallback(node, static_cast<Hardware::WidgetEvent>(9), &signaller);
    EXPECT_EQ(signaller.GetActiveWidgetCount(), 0);
    EXPECT_TRUE(seen.Seen().empty());
    EXPECT_THAT(recorder->Texts(), testing::Contains("Unknown widget event 9"));
}

TEST_F(WidgetSignallerTest, UnregisteringWhileTheManagerIsStoppedDoesNothing)
{
    WidgetManager::Cleanup();
    ASSERT_FALSE(WidgetManager::IsRunning());
    EXPECT_TRUE(signaller.UnregisterWidgetClass(&GUID_DEVINTERFACE_QVXUMDMXD));
    EXPECT_FALSE(WidgetManager::IsRunning());
    EXPECT_TRUE(seen.Seen().empty());
}

using WidgetSignallerDeathTest = WidgetSignallerTest;

TEST(WidgetSignallerDeathTest, MisuseOfTheCallbacksIsFatal)
{
    WidgetMapData const node(L"/dev/umdmx0", &GUID_DEVINTERFACE_QVXUMDMXD);
    ByteEvent event;
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            WidgetSignaller::WidgetCallback(node, Hardware::WidgetAdded, nullptr);
        },
        "Trap: '!pVoid' is TRUE");
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            WidgetSignaller signaller(nullptr);
            WidgetSignaller::WidgetCallback(node, Hardware::WidgetRead, &signaller);
        },
        "Read event on class callback");
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            WidgetSignaller::WidgetReadback(node, nullptr, &event);
        },
        "Trap: '!pVoid' is TRUE");
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            WidgetSignaller signaller(nullptr);
            WidgetSignaller::WidgetReadback(node, &signaller, nullptr);
        },
        "Trap: '!pEvent' is TRUE");
}

} // namespace
