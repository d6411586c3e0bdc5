#pragma once

#include "playback/vantor/timecode/tests/SynthRig.h"
#include "playback/vantor/timecode/timecode_controller.h"

#include "hardware/dravik/device/PanelDriver.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/ltc/LtcWidget.h"
#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "playback/playback/transport/pb_timecode_control.h"
#include "system/comm/database/comm_object_monitor.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace controllertest {

constexpr std::uint16_t LanPort = 6600;
constexpr unsigned int OwnNode = 1;

inline VirtualDevice::Id Timecode(std::uint16_t index)
{
    return VirtualDevice::Id(VirtualDevice::Timecode, index);
}

inline Lumadex::TimecodeOptions Options(Hardware::TimecodeType type, unsigned int freeWheel = 1)
{
    Lumadex::TimecodeOptions options;
    options.type = type;
    options.format = Hardware::TimecodeFormatEbu25;
    options.nFreeWheelFrames = freeWheel;
    options.nRegenFrames = 2;
    return options;
}

inline std::vector<std::uint8_t> Report(std::uint8_t seconds, std::uint8_t frames)
{
    return {Hardware::LtcWidget::TimecodeReportTag, 0x0A, 0x00, seconds, frames, 0};
}

// A show with this node's logical and physical records, the LAN framework
// in a namespace of the test's own and the simulated USB interfaces.
class ControllerRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        ASSERT_TRUE(ZubNet::Get()->Initialize(LanPort));
        m_control = std::make_unique<pb::Timecode::ControlTransceiver>(*ZubNet::Get());
        pb::Timecode::ControllerLogContext();
    }
    void TearDown() override
    {
        m_controller.reset();
        m_control.reset();
        m_show.reset();
        Node::constantData.reset();
        Node::persistentData = nullptr;
        ZubNet::Get()->Shutdown();
    }

    // The node's record as the show holds it, and this program running as its class.
    void OpenShow(Lumadex::LogicalNode* node)
    {
        Node::constantData.reset(
            new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(node->GetTypeCode_private()), 0));
        Node::persistentData = new Lumadex::PersistentNodeData;
        Node::persistentData->userNum = node->userId.userNum;
        m_show.emplace(std::initializer_list<unsigned int>{},
                       std::initializer_list<Comm::SchemaRef>{Lumadex::LogicalNodeArray::GetSchema(),
                                                              Lumadex::PhysicalNodeArray::GetSchema()});
        m_show->Store(Lumadex::LogicalNodeArray::ArrayId, OwnNode, node);
        m_show->Store(Lumadex::PhysicalNodeArray::ArrayId, 4, new Lumadex::PhysicalNode);
        m_show->Open();
        ASSERT_TRUE(Lumadex::LogicalNodeArray::GetArray()->SetMyNodeId(Lumadex::LogicalNodeId(OwnNode)));
        ASSERT_TRUE(Lumadex::PhysicalNodeArray::GetArray()->SetMyNodeId(4));
    }

    // A DMX processor whose timecode devices take the physical ids given.
    static Lumadex::OutputBox5200* Processor(std::vector<std::pair<VirtualDevice::Id, PhysicalDevice::Id>> const& map,
                                             Lumadex::TimecodeOptions const& options)
    {
        auto* box = new Lumadex::OutputBox5200(1);
        Lumadex::TimecodeOptionsMap all;
        for (auto const& [device, physical] : map) {
            box->GetDeviceIdMap().Map(device, physical);
            all[device] = options;
        }
        box->SetTimecodeOptions(all);
        return box;
    }

    // The physical id of a simulated interface of that serial number.
    static PhysicalDevice::Id LtcId(std::uint32_t serial)
    {
        return {PhysicalDevice::TimecodeLtcUsbExternal, Hardware::PanelVendorId, 9, serial, 0};
    }

    pb::Timecode::Controller& Make()
    {
        m_controller = std::make_unique<pb::Timecode::Controller>(
            pb::Timecode::SynthEnvironment{&Os::MonotonicClock(), &pb::Timecode::ThreadSleeper(), nullptr, &m_recorder},
            *m_control);
        return *m_controller;
    }

    static PhysicalDevice::IdList Devices() { return Lumadex::PhysicalNodeArray::GetArray()->GetMyNode()->deviceList; }

    // The own node's change, as the array's monitor tells it.
    void ChangeNode(Lumadex::LogicalNode* after)
    {
        Comm::ConstObjectRef<Lumadex::LogicalNode> const next(after);
        Comm::ObjectMonitor<Lumadex::LogicalNode>::ChangeSignal const change(
            Lumadex::LogicalNodeArray::GetArray()->GetMyNode(), next);
        Lumadex::LogicalNodeArray::GetArray()->txChangeAsTemplate(change);
    }

    std::size_t Lines(Os::Log::Severity severity, std::string const& text) const
    {
        return m_log->Count(severity, text);
    }

    testsupport::TestApplication m_app{L"rx5k"};
    testsupport::DeviceSimulator m_sim;
    std::optional<testsupport::CurrentShow> m_show;
    synthtest::Recorder m_recorder{Os::MonotonicClock()};
    testsupport::ScopedNoFloodControl const m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ControllerRig"};
    std::unique_ptr<testsupport::ScopedLogMask> m_debug;
    std::unique_ptr<pb::Timecode::ControlTransceiver> m_control;
    std::unique_ptr<pb::Timecode::Controller> m_controller;
};

} // namespace controllertest
