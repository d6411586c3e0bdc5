#pragma once

// The node program's application object: the panel application with the
// node's own local message queue when a console launched it, its timecode
// controller, DMX device manager, beacon listener and status LEDs, and the
// handling of the local messages that concern the node as a whole.

#include "pellin/application/GutPegApplication.h"
#include "programs/rx5k/DmxDeviceManager.h"
#include "programs/rx5k/leds/ObBeaconListener.h"
#include "programs/rx5k/leds/Rx5kLed.h"
#include "system/comm/object/comm_object_map.h"
#include "system/messaging/gut_signal.h"
#include "system/messaging/gutmessagequeue.h"
#include "system/os/osnetworkadaptermonitor.h"

#include <QObject>

#include <memory>

class Rx5kApplication : public QObject, public GutPegApplication, public Os::NetworkAdapterMonitor::Callback {
    Q_OBJECT

public:
    static constexpr wchar_t const* UsageText = L"\nRX5K:\n"
                                                L"  -port=XXXX          set initial session port [6600]\n"
                                                L"  -instance=x         instance number [1]\n"
                                                L"  -netnum=x           net number [1]\n"
                                                L"  -visible            render the GUI window in software\n"
                                                L"  -console            launched by console\n";
    // The launcher's events of this program.
    static constexpr std::uint32_t EventStarted = 1;
    static constexpr std::uint32_t EventEnded = 2;
    static constexpr std::uint32_t EventQuery = 5;
    static constexpr std::uint32_t EventAnswer = 6;

    Rx5kApplication(int argc, char** argv);
    ~Rx5kApplication() override;

    static Rx5kApplication& Get();

    qor::string<wchar_t> GetUseageHelp() const override;
    using GutPegApplication::GetName;
    bool IsPresent(SystemObjectID id) const override;
    qor::string<wchar_t> GetName(SystemObjectID id) const override;
    unsigned int GetGroups(SystemObjectID id) const override;
    bool Post(Gut::Message const& message, SystemObjectID target) override;
    bool Post(Gut::Message const& message, unsigned int groups) override;
    bool HandleMessage(Gut::Message const& message) override;
    void Changed(Os::NetworkAdapter const& adapter, Os::NetworkAdapter::State const& state, int changes) override;

    bool IsLaunchedByConsole() const { return m_queue != nullptr; }
    ObBeaconListener& BeaconListener() { return m_beaconListener; }
    Rx5kLed& Led() { return m_led; }
    DmxDeviceManager& DmxDevices() { return *m_dmxDevices; }

public Q_SLOTS:
    void rxLogicalNodeChange(Gut::Signal const& signal);
    void PhysicalNodeChanged(Comm::ObjectMap const& map);

protected:
    void DoRun() override;

private:
    // The launcher's word: (application id << 16) + event.
    std::uint32_t LauncherWord(std::uint32_t event) const;
    void TellLauncher(std::uint32_t event);
    void ShowRunState();

    static Rx5kApplication* M_pApp;

    std::unique_ptr<Gut::MessageQueue> m_queue;
    std::unique_ptr<DmxDeviceManager> m_dmxDevices;
    ObBeaconListener m_beaconListener;
    Rx5kLed m_led;
};

// The program's exit code: 0 after a quit or a hard reset, -257 after a
// software image was downloaded, -1 after an escaped exception.
int NodeMain(int argc, char** argv);
int Rx5kMain(int argc, char** argv);
