#include "system/os/oslog.h"

#include "system/os/oslogmanager.h"

namespace Os::Log {

namespace {

struct SeverityName {
    Severity bit;
    char const* name;
};

constexpr SeverityName severityNames[] = {
    {Debug, "Debug"}, {Information, "Information"}, {Warning, "Warning"}, {Error, "Error"}, {Critical, "Critical"},
};

} // namespace

qor::string<char> toString(Severity mask)
{
    if (mask == None)
        return "None";
    if (mask == All)
        return "All";
    qor::string<char> text;
    for (SeverityName const& s : severityNames) {
        if (mask & s.bit) {
            if (!text.empty())
                text += ',';
            text += s.name;
        }
    }
    return text;
}

Severity fromString(qor::string<char> const& text)
{
    if (text == "None")
        return None;
    if (text == "All")
        return All;
    Severity mask = None;
    for (SeverityName const& s : severityNames)
        if (text.find(s.name) != qor::string<char>::npos)
            mask |= s.bit;
    return mask;
}

Context::Context(qor::string<char> const& name, Context const& parent, Severity const& mask)
    : m_name(name), m_parent(&parent), m_mask(mask)
{
    Register();
}

Context::Context(qor::string<char> const& name, Context const& parent, bool all)
    : m_name(name), m_parent(&parent), m_mask(all ? All : None)
{
    Register();
}

Context::Context(qor::string<char> const& name, Severity const& mask) : m_name(name), m_parent(nullptr), m_mask(mask)
{
    Register();
}

Context::Context(qor::string<char> const& name, bool all) : m_name(name), m_parent(nullptr), m_mask(all ? All : None)
{
    Register();
}

Context::~Context()
{
    if (m_registered.load(std::memory_order_acquire) && Manager::Is())
        Manager::Get()->UnregisterContext(GetFullName());
}

void Context::Register()
{
    // Late in process exit the manager is gone: the context still filters,
    // and its lines go nowhere.
    if (Manager::Is())
        m_registered.store(Manager::Get()->RegisterContext(*this), std::memory_order_release);
}

bool Context::Log(Severity const& severity, char const* file, char const* function, unsigned int line,
                  void* const (&frames)[Thread::MaxFrames], unsigned int frameCount, char const* text,
                  unsigned int length) const
{
    if (!Manager::Is())
        return false;
    return Manager::Get()->Log(*this, severity, file, function, line, frames, frameCount, text, length);
}

bool Context::LogAdmitted(Severity const& severity, char const* file, char const* function, unsigned int line,
                          void* const (&frames)[Thread::MaxFrames], unsigned int frameCount, char const* text,
                          unsigned int length) const
{
    if (!Manager::Is())
        return false;
    return Manager::Get()->LogAdmitted(*this, severity, file, function, line, frames, frameCount, text, length);
}

qor::string<char> Context::GetFullName() const
{
    if (!m_parent)
        return m_name;
    qor::string<char> name = m_parent->GetFullName();
    name += '.';
    name += m_name;
    return name;
}

std::vector<qor::string<char>> Context::GetLineage() const
{
    std::vector<qor::string<char>> lineage;
    if (m_parent)
        lineage = m_parent->GetLineage();
    lineage.push_back(m_name);
    return lineage;
}

std::vector<qor::string<char>> Context::GetLineage(qor::string<char> const& fullName)
{
    std::vector<qor::string<char>> lineage;
    qor::string<char>::size_type start = 0;
    for (;;) {
        qor::string<char>::size_type const dot = fullName.find('.', start);
        if (dot == qor::string<char>::npos) {
            lineage.push_back(fullName.substr(start));
            return lineage;
        }
        lineage.push_back(fullName.substr(start, dot - start));
        start = dot + 1;
    }
}

bool Admit(char const* file, unsigned int line)
{
    return Manager::Is() && Manager::Get()->Admit(file, line);
}

} // namespace Os::Log

namespace Os {

Log::Context const& OsLogContext()
{
    static Log::Context context("Os", true);
    return context;
}

Log::Context const& LogLogContext()
{
    static Log::Context context("Log", OsLogContext(), true);
    return context;
}

} // namespace Os
