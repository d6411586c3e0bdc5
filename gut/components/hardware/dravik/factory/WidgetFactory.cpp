/*
 * Maps a device class to a family number and a builder through one table, and makes widget ids
 * from the family and the serial number. Create finds the node's class, builds the object, asks it
 * for its serial number, forms the id and then has the other open nodes of that class checked for
 * the same id. Family uses the same lookup, so both agree on which classes are supported.
 */
#include "hardware/dravik/factory/WidgetFactory.h"

#include "hardware/dravik/device/DravikLog.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/dmx/DmxWidget.h"
#include "hardware/dravik/frontpanel/Rx5Widget.h"
#include "hardware/dravik/ltc/LtcWidget.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "hardware/dravik/trackball/TrackballWidget.h"
#include "hardware/dravik/wing/ClassicWings.h"
#include "hardware/dravik/wing/ExpansionWing.h"
#include "hardware/dravik/wing/NewerPanels.h"
#include "hardware/dravik/wing/Zub4TopBox.h"
#include "system/qorlib/globals.h"

namespace Hardware {

namespace {

Os::Log::Context const& FactoryLogContext()
{
    static Os::Log::Context context("WidgetFactory", DravikLogContext(), Os::Log::AllButDebug);
    return context;
}

// Gives each device type a plain function of the same signature, so that the table can hold them
// side by side. The object comes from new and passes to Create's caller.
template <class Device>
Dravik* Build(WidgetMapData const& node)
{
    return new Device(node);
}

struct FamilyEntry {
    int family;
    void const* classKey;
    Dravik* (*build)(WidgetMapData const& node);
};

// Families 3 and 8 are not assigned; the touch and EEPROM classes are built
// by their users.
FamilyEntry const Families[] = {
    {0, &GUID_DEVINTERFACE_QVXUMPROGRAMMERWING, &Build<ProgrammerWing>},
    {1, &GUID_DEVINTERFACE_QVXUMPLAYBACKWING, &Build<PlaybackWing>},
    {2, &GUID_DEVINTERFACE_QVXUMEXPANSIONWING, &Build<ExpansionWing>},
    {4, &GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_PLAYBACKWING, &Build<Zub4ExternalPlayback>},
    {5, &GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_MIRRIN, &Build<Zub4Mirrin>},
    {6, &GUID_DEVINTERFACE_QVXUMZNEXT_FENNICK, &Build<Zub4Fennick>},
    {7, &GUID_DEVINTERFACE_QVXUMDMXD, &Build<DmxWidget>},
    {9, &GUID_DEVINTERFACE_QVXUMLTCD, &Build<LtcWidget>},
    {10, &GUID_DEVINTERFACE_QVXUMRX5FPD, &Build<Rx5Widget>},
    {11, &GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING, &Build<Zub4BrannockProgrammer>},
    {12, &GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING, &Build<Zub4BrannockPlayback>},
    {13, &GUID_DEVINTERFACE_QVXUMZNEXT_VELDEN, &Build<Zub4Velden>},
    {14, &GUID_DEVINTERFACE_QVXUMZNEXT_QUENBY, &Build<Zub4Quenby>},
    {15, &GUID_DEVINTERFACE_QVXUMTBALLD, &Build<TrackballWidget>},
    {16, &GUID_DEVINTERFACE_QVXUMZUB4TOUCHD, &Build<Zub4TopBox>},
    {17, &GUID_DEVINTERFACE_QVXUMZNEXT_TOBBLE, &Build<Zub4Tobble>},
    {18, &GUID_DEVINTERFACE_QVXUMZNEXT_TAMSEL, &Build<Zub4Tamsel>},
};

// Keys are compared by address, not by the GUID's contents: a copy of a GUID stored elsewhere is
// not found. A null key matches nothing.
FamilyEntry const* Find(void const* classKey)
{
    if (!classKey)
        return nullptr;
    for (FamilyEntry const& entry : Families)
        if (entry.classKey == classKey)
            return &entry;
    return nullptr;
}

} // namespace

WidgetFactory const& WidgetFactory::Get()
{
    static WidgetFactory const factory;
    return factory;
}

int WidgetFactory::Family(void const* classKey)
{
    FamilyEntry const* entry = Find(classKey);
    // Failure is -1 because 0 is a real family, the programmer wing's.
    return entry ? entry->family : -1;
}

Dravik* WidgetFactory::Create(WidgetMapData const& node, WidgetKey& id) const
{
    FamilyEntry const* entry = Find(node.GetClassKey());
    if (!entry) {
        OS_LOG(FactoryLogContext(), Os::Log::Error, "Create(): Class not supported");
        return nullptr;
    }
    Dravik* presult = entry->build(node);
    Trap( ! presult );
    // The serial number comes from the built object, so the id can only be made after the build.
    // Family 7 with serial 65537 gives 0x70001, since 65537 & 0xFFFF is 1.
    id = MakeKey(entry->family, presult->SerialNumber());
    // A collision is only logged; the caller still gets the object and the shared id.
    ReportCollisions(node, id);
    return presult;
}

// Looking at the node's own class is enough, as ids of different families differ in their upper 16
// bits.
void WidgetFactory::ReportCollisions(WidgetMapData const& node, WidgetKey id)
{
    // Only the serial number's low 16 bits make the id, so two devices of a
    // family can share one; their users must not take one for the other.
    for (WidgetMapData const& other : WidgetManager::GetClassMapData(node.GetClassKey())) {
        // An open node is in its own class list and would otherwise be reported as colliding with
        // itself.
        if (other == node)
            continue;
        // A plain base object is enough to ask for the serial number, and its end at the close of
        // each pass leaves the other node open.
        Dravik device(other);
        if (MakeKey(Family(node.GetClassKey()), device.SerialNumber()) == id)
            OS_LOG(FactoryLogContext(), Os::Log::Warning,
                   "Widget id collision: " << static_cast<unsigned int>(id) << ' ' << node.GetPath().c_str() << ' '
                                           << other.GetPath().c_str());
    }
}

} // namespace Hardware
