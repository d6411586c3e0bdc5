#include "os/oslogwriter.h"

#include "os/oslogmanager.h"

#include <cstdint>

namespace Os::Log {

namespace {

// The switch's value for a thread that turned the writer off.
void const* const disabledMark = reinterpret_cast<void const*>(~std::uintptr_t(0));

qor::counted_ref<Writer> FindWriter(qor::string<char> const& name)
{
    return Manager::Is() ? Manager::Get()->GetWriter(name) : qor::counted_ref<Writer>();
}

} // namespace

Writer::Writer(qor::string<char> const& name) : m_name(name) {}

Writer::~Writer() = default;

void Writer::Enable()
{
    m_switch.SetData(nullptr);
}

void Writer::Disable()
{
    m_switch.SetData(disabledMark);
}

bool Writer::IsEnabled() const
{
    return m_switch.GetData() == nullptr;
}

Writer::Guard::Guard(qor::counted_ref<Writer> const& writer) : m_writer(writer)
{
    if (m_writer)
        m_writer->Disable();
}

Writer::Guard::Guard(qor::string<char> const& name) : Guard(FindWriter(name)) {}

Writer::Guard::~Guard()
{
    if (m_writer)
        m_writer->Enable();
}

} // namespace Os::Log
