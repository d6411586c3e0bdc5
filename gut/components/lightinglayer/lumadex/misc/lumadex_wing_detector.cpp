#include "lightinglayer/lumadex/misc/lumadex_wing_detector.h"

#include "system/os/oslog.h"

namespace pb {

namespace {

Os::Log::Context const& WingDetectorLogContext()
{
    static Os::Log::Context const context("WingDetector", Os::Log::AllButDebug);
    return context;
}

} // namespace

Os::CriticalSection WingDetector::m_lock;

WingDetector& WingDetector::Get()
{
    // Made once, safely from any thread; never destroyed, since MIDI and OSC
    // threads may still ask while statics go.
    static WingDetector* const detector = new WingDetector;
    return *detector;
}

bool WingDetector::IsZ4Type(std::uint32_t type)
{
    return type == 4 || type == 5 || type == 6 || type == 17 || type == 18;
}

bool WingDetector::Z4WingPresent() const
{
    return m_count.load(std::memory_order_acquire) != 0;
}

void WingDetector::Update(UsbWingMessage::WingStatusMessage const& message)
{
    std::uint32_t const id = message.GetWingId();
    std::uint32_t const type = message.GetWingType();
    Os::Key const key(m_lock);
    std::size_t const before = m_wings.size();
    if (!message.IsConnected()) {
        m_wings.erase(id);
    } else if (IsZ4Type(type)) {
        m_wings.insert(id);
    } else {
        OS_LOG(WingDetectorLogContext(), Os::Log::Information,
               "Newly connected Wing id " << id << " of type " << type << " is not an Z4 wing");
    }
    std::size_t const after = m_wings.size();
    m_count.store(after, std::memory_order_release);
    if (after != before)
        OS_LOG(WingDetectorLogContext(), Os::Log::Information,
               "Wing id " << id << " of type " << type << " " << (after > before ? "connected" : "disconnected")
                          << ". Total Z4 wings is now " << after);
}

} // namespace pb
