#pragma once

// What the router drivers' tests share: a record of what a driver asked its
// thread to do, fixtures' parameter sets, and devices of the engine core
// that the router's reports reach.

#include "playback/merrow/video/router_driver.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playparam.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace videotest {

// A parameter by function, current value and playback value.
struct ParamValue {
    std::uint16_t function;
    std::uint32_t current;
    std::uint32_t playback = 0;
};

inline std::vector<PlayParam> ParamSet(std::uint32_t fixture, std::initializer_list<ParamValue> values)
{
    std::vector<PlayParam> params;
    std::uint16_t index = 0;
    for (ParamValue const& value : values) {
        PlayParam param;
        param.Config().m_funcId = value.function;
        param.Config().m_paramIdx = index++;
        param.Config().m_fixtureId = fixture;
        param.m_totalVal = value.current;
        param.m_baseLevel = value.playback;
        params.push_back(std::move(param));
    }
    return params;
}

// What drivers asked their threads to do.
class DriverSpy {
public:
    void Bind(pb::Video::RouterDriver& driver)
    {
        QObject::connect(
            &driver, &pb::Video::RouterDriver::Write, &driver,
            [this](QString const&, char const* bytes, int length) {
                qor::checked_lock hold(m_mutex);
                m_writes.emplace_back(bytes, static_cast<std::size_t>(length));
            },
            Qt::DirectConnection);
        QObject::connect(
            &driver, &pb::Video::RouterDriver::Abort, &driver,
            [this](QString const&) {
                qor::checked_lock hold(m_mutex);
                ++m_aborts;
            },
            Qt::DirectConnection);
    }
    std::vector<std::string> Take()
    {
        qor::checked_lock hold(m_mutex);
        std::vector<std::string> taken;
        taken.swap(m_writes);
        return taken;
    }
    int Aborts()
    {
        qor::checked_lock hold(m_mutex);
        return m_aborts;
    }

private:
    qor::checked_mutex m_mutex;
    std::vector<std::string> m_writes GUT_GUARDED_BY(m_mutex);
    int m_aborts GUT_GUARDED_BY(m_mutex) = 0;
};

// A test of drivers with the engine core's device map and the log recorded.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureQtCore(); }

    // A device of the engine core that the reports reach.
    std::vector<PlayParam>& Device(std::uint32_t fixture, std::initializer_list<ParamValue> values)
    {
        auto* device = new PlayDevice(fixture);
        device->m_params = ParamSet(fixture, values);
        m_boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}] = device;
        return device->m_params;
    }

    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log;
    merrowtest::ScopedBoss m_boss;
    DriverSpy m_spy;
};

} // namespace videotest
