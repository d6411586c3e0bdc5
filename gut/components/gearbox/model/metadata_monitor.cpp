/*
 * Hands out monitors through a replaceable factory pointer, null at the start; whether a call
 * gives a new monitor or a shared one is the factory's choice.
 */
#include "gearbox/model/metadata_monitor.h"

#include <atomic>

namespace GearBox {

namespace {

std::atomic<MetadataMonitor::Factory> monitorFactory{nullptr};

} // namespace

MetadataMonitor::~MetadataMonitor() = default;

std::shared_ptr<MetadataMonitor> MetadataMonitor::GetMetadataMonitor()
{
    Factory const factory = monitorFactory.load();
    return factory ? factory() : nullptr;
}

void MetadataMonitor::SetFactory(Factory factory)
{
    monitorFactory.store(factory);
}

} // namespace GearBox
