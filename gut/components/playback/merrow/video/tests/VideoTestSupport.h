#pragma once

// What the router tests share: identifiers, a namespace of the test's own
// with a router address on its loopback, and waiting with a bound.

#include "lightinglayer/lumadex/library/lumadex_video_id.h"
#include "playback/merrow/video/video_qthread.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/NetNamespace.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace videotest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A router address the tests give their fakes, on loopback in a namespace.
inline constexpr char RouterAddress[] = "10.9.9.1";
inline constexpr char OtherRouterAddress[] = "10.9.9.2";

inline QString Identifier(QString const& protocol, QString const& address,
                          Lumadex::VideoId::Properties const& properties = {})
{
    return Lumadex::VideoId::ParseOut(protocol, address, properties);
}

inline QString Hub(QString const& address, Lumadex::VideoId::Properties const& properties = {})
{
    return Identifier(Lumadex::VideoId::VideohubEthernetStr, address, properties);
}

// The calling thread, and the threads it starts, in a namespace of their
// own whose loopback answers the router addresses; empty when done, else why not.
inline std::string EnterRouterNamespace()
{
    if (std::string error = testsupport::EnterNetNamespace(); !error.empty())
        return error;
    if (std::string error = testsupport::SetInterfaceAddress("lo:1", RouterAddress, "255.255.255.255"); !error.empty())
        return error;
    return testsupport::SetInterfaceAddress("lo:2", OtherRouterAddress, "255.255.255.255");
}

inline bool WaitFor(std::function<bool()> const& condition, std::chrono::milliseconds bound = 5000ms)
{
    auto const end = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A driver whose thread is stopped, so that the test runs its ticks. A tick
// the thread gave it before it stopped, which a loaded machine allows, counts
// towards its timers: such a driver is dropped and made again.
template <class Make, class Drop>
auto& StoppedDriver(pb::Video::VideoQThread& thread, Make const& make, Drop const& drop)
{
    for (int attempt = 1;; ++attempt) {
        std::atomic<int> ticks{0};
        QMetaObject::Connection const counter = QObject::connect(
            &thread, &pb::Video::VideoQThread::KeepTimeout, &thread, [&ticks] { ++ticks; }, Qt::DirectConnection);
        auto& driver = make();
        driver.Finish();
        QObject::disconnect(counter);
        if (ticks.load() == 0 || attempt == 10)
            return driver;
        drop();
    }
}

} // namespace videotest
