/*
 * Keeps the factory in one process-wide atomic, so setting it on one thread and creating a monitor
 * on another need no lock.
 */
#include "gearbox/model/fixture_monitor.h"

#include <atomic>

namespace GearBox {

namespace {

std::atomic<FixtureMonitor::Factory> monitorFactory{nullptr};

} // namespace

FixtureMonitor::~FixtureMonitor() = default;

std::shared_ptr<FixtureMonitor> FixtureMonitor::Create()
{
    // Loaded once: a factory cleared meanwhile cannot turn null between the test and the call.
    Factory const factory = monitorFactory.load();
    return factory ? factory() : nullptr;
}

FixtureMonitor::Factory FixtureMonitor::SetFactory(Factory factory)
{
    return monitorFactory.exchange(factory);
}

} // namespace GearBox
