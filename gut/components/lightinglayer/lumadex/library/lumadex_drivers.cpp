/*
 * Ties Drivers and DriverId to type codes 236 and 237, while the empty driversLinkControl gives
 * callers a symbol that draws this unit into the link.
 */
#include "lightinglayer/lumadex/library/lumadex_drivers.h"

namespace Lumadex {

void driversLinkControl() {}

xtti::member_map const Drivers::member_list = XTTI_MEMBERS(Drivers, XTTI_MEMBER(dmxDrivers, 278, 171));
xtti::member_map const DriverId::member_list = XTTI_MEMBERS(DriverId, XTTI_MEMBER(data, 22, 172));

} // namespace Lumadex

XTTI_CLASS(Drivers, Lumadex::Drivers, 236, "Drivers", Lumadex::Drivers::member_list);
XTTI_CLASS(DriverId, Lumadex::DriverId, 237, "DriverId", Lumadex::DriverId::member_list);
