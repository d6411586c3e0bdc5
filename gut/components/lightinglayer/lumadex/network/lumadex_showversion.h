#pragma once

#include "system/qorlib/software_id.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The version stamp of a show's or library's data: the software version that
// last wrote it, and whether it was changed since.
class ShowVersion {
public:
    static xtti::member_map const member_list;

    ShowVersion() = default;
    ShowVersion(unsigned short major, unsigned short minor, unsigned short issue)
        : m_majorRevision(major), m_minorRevision(minor), m_issue(issue)
    {}
    // The build number and beta mark have no counterpart here.
    explicit ShowVersion(software_id const& id)
        : m_majorRevision(id.major), m_minorRevision(id.minor), m_issue(id.patch)
    {}
    // Keeps the modified flag.
    ShowVersion& operator=(software_id const& id);

    // The modified flag is not compared.
    bool operator==(ShowVersion const& other) const
    {
        return m_majorRevision == other.m_majorRevision && m_minorRevision == other.m_minorRevision &&
               m_issue == other.m_issue;
    }
    bool IsValid() const { return m_majorRevision != 0 || m_minorRevision != 0 || m_issue != 0; }

    unsigned short GetMajorRevision() const { return m_majorRevision; }
    unsigned short GetMinorRevision() const { return m_minorRevision; }
    unsigned short GetIssue() const { return m_issue; }
    bool IsModified() const { return m_isModified; }
    // Only assigning a whole version clears it again.
    void SetModified() { m_isModified = true; }

    // The low 8 bits of each number; build 0, no beta mark.
    software_id ConvertToSoftwareID() const;
    // " (v3.9.2)", or " (v3.9.2 modified)".
    qor::gstring MakeDisplayString() const;

    unsigned GetTypeCode_private() const { return 801; }

private:
    unsigned short m_majorRevision = 0;
    unsigned short m_minorRevision = 0;
    unsigned short m_issue = 0;
    bool m_isModified = false;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ShowVersion);
