#pragma once

#include <QMetaType>

#include <cstdint>
#include <set>

namespace pb {

// Master ids: the surface in bits 12 to 15, the master index plus 2 in bits
// 0 to 11; 0 the chosen master, 1 the page's grand master, 0xFFFF none.
using MasterId = std::uint32_t;
using MasterIdSet = std::set<MasterId>;

} // namespace pb

Q_DECLARE_METATYPE(pb::MasterIdSet)
