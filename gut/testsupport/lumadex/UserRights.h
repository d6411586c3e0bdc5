#pragma once

// Header-only: include from tests that link liblumadex.

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"

#include <array>

namespace testsupport {

// While it lives, the current user holds each right on the zones given for
// it, in place of whatever the show's security answers: show items asked
// about a right see those zones.
class ScopedUserRights {
public:
    explicit ScopedUserRights(Lumadex::ZoneSet const& zones)
    {
        m_zones.fill(zones);
        s_current = this;
        Lumadex::ShowItem::userRights = &Rights;
        Lumadex::ShowItem::userHasAccess = &Has;
    }
    ~ScopedUserRights()
    {
        Lumadex::ShowItem::userRights = m_rights;
        Lumadex::ShowItem::userHasAccess = m_has;
        s_current = nullptr;
    }
    ScopedUserRights(ScopedUserRights const&) = delete;
    ScopedUserRights& operator=(ScopedUserRights const&) = delete;

    void Set(Lumadex::AccessRight right, Lumadex::ZoneSet const& zones) { m_zones.at(right) = zones; }

private:
    static Lumadex::ZoneSet Rights(Lumadex::AccessRight right) { return s_current->m_zones.at(right); }
    static bool Has(Lumadex::ZoneSet const& zones, Lumadex::AccessRight right)
    {
        return s_current->m_zones.at(right).overlap(zones);
    }

    inline static ScopedUserRights* s_current = nullptr;
    std::array<Lumadex::ZoneSet, Lumadex::AccessRight_MAX> m_zones;
    decltype(Lumadex::ShowItem::userRights) const m_rights = Lumadex::ShowItem::userRights;
    decltype(Lumadex::ShowItem::userHasAccess) const m_has = Lumadex::ShowItem::userHasAccess;
};

} // namespace testsupport
