/*
 * Converts a show's version stamp to and from the software's own version, formats it for display
 * and lists its fields for xtti. The conversions carry three numbers and leave the modified flag
 * out.
 */
#include "lightinglayer/lumadex/network/lumadex_showversion.h"

#include "system/qorlib/text.h"

namespace Lumadex {

ShowVersion& ShowVersion::operator=(software_id const& id)
{
    m_majorRevision = id.major;
    m_minorRevision = id.minor;
    m_issue = id.patch;
    return *this;
}

software_id ShowVersion::ConvertToSoftwareID() const
{
    // Each cast keeps the number modulo 256: 3.9.2 passes unchanged, but an issue of 300 comes out
    // as 44.
    return software_id(static_cast<std::uint8_t>(m_majorRevision), static_cast<std::uint8_t>(m_minorRevision),
                       static_cast<std::uint8_t>(m_issue), 0);
}

qor::gstring ShowVersion::MakeDisplayString() const
{
    qor::text_base<wchar_t> text(127, 0);
    text << L" (v" << m_majorRevision << L'.' << m_minorRevision << L'.' << m_issue
         << (m_isModified ? L" modified)" : L")");
    return qor::gstring(text.c_str());
}

xtti::member_map const ShowVersion::member_list =
    XTTI_MEMBERS(ShowVersion, XTTI_MEMBER(m_majorRevision, 20, 1), XTTI_MEMBER(m_minorRevision, 20, 2),
                 XTTI_MEMBER(m_issue, 20, 3), XTTI_MEMBER(m_isModified, 18, 4));

} // namespace Lumadex

// The code 801 must match what GetTypeCode_private returns.
XTTI_CLASS(Lumadex_ShowVersion, Lumadex::ShowVersion, 801, "ShowVersion", Lumadex::ShowVersion::member_list, heap);
