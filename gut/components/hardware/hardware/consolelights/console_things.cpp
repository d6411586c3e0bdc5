/*
 * Carries light levels to the devices: screens through the backlight, the other lights through
 * dimmers of the wings in a locked list. The widget signaller's reports add and remove the wings,
 * and a new wing gets current levels before it joins the list. After that, change_level() passes
 * each change to every listed wing, where set_level() picks the dimmer by light, wing type and
 * platform support.
 */
#include "hardware/hardware/consolelights/console_things.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/factory/WidgetFactory.h"
#include "hardware/dravik/wing/ClassicWings.h"
#include "hardware/dravik/wing/ExpansionWing.h"
#include "hardware/dravik/wing/NewerPanels.h"
#include "hardware/hardware/backlight/abstract_backlight.h"
#include "system/os/osplatform.h"
#include "system/qorlib/globals.h"

#include <algorithm>

namespace Hardware {

namespace {

// The wing and console-panel classes whose devices take the lights, in
// registration order.
void const* const WingClasses[] = {
    &GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING,
    &GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING,
    &GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_PLAYBACKWING,
    &GUID_DEVINTERFACE_QVXUMZNEXT_VELDEN,
    &GUID_DEVINTERFACE_QVXUMZNEXT_QUENBY,
    &GUID_DEVINTERFACE_QVXUMZNEXT_TOBBLE,
    &GUID_DEVINTERFACE_QVXUMZNEXT_TAMSEL,
    &GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_MIRRIN,
    &GUID_DEVINTERFACE_QVXUMZNEXT_FENNICK,
    &GUID_DEVINTERFACE_QVXUMPROGRAMMERWING,
    &GUID_DEVINTERFACE_QVXUMPLAYBACKWING,
    &GUID_DEVINTERFACE_QVXUMEXPANSIONWING,
};

UmWing::DimmerIndex Dimmer(int index)
{
    return static_cast<UmWing::DimmerIndex>(index);
}

} // namespace

ConsoleThings& ConsoleThings::Get()
{
    static ConsoleThings things;
    return things;
}

ConsoleThings::ConsoleThings(AbstractBacklight* backlight) : m_backlight(backlight)
{
    // The platform is asked only here; every later decision uses the stored flags.
    Os::Platform const platform;
    m_ventLight = platform.IsVentLightSupported();
    m_blueDeskLights = platform.AreBlueDesklightsSupported();
    m_workLights = platform.AreWorklightsSupported();
    m_whiteDeskLights = platform.AreWhiteDesklightsSupported();
    m_console = platform.IsConsole();

    // Connected before any class is registered, because registering reports the wings already
    // present. The direct connection runs the slot inside the signaller's emit, so the list is up
    // to date when the emit returns.
    Verify(connect(&m_signaller, &WidgetSignaller::widgetAdded, this, &ConsoleThings::wing_added,
                   Qt::DirectConnection));
    Verify(connect(&m_signaller, &WidgetSignaller::widgetRemoved, this, &ConsoleThings::wing_removed,
                   Qt::DirectConnection));
    for (void const* classKey : WingClasses)
        m_signaller.RegisterWidgetClass(classKey);
}

ConsoleThings::~ConsoleThings()
{
    // No callback of the widget manager may reach the object once it goes.
    for (void const* classKey : WingClasses)
        m_signaller.UnregisterWidgetClass(classKey);
    // Taken only after the unregistering, since wing_removed() takes the same lock for each wing
    // reported.
    Os::WriteKey key(m_lock);
    m_wings.clear();
}

AbstractBacklight* ConsoleThings::GetBacklight()
{
    static AbstractBacklight* const backlight = AbstractBacklightFactory::GetBacklightController();
    return backlight;
}

// Does nothing when the node has no entry, so a removal without a matching arrival is harmless.
void ConsoleThings::Erase(WidgetMapData const& node)
{
    auto const found =
        std::find_if(m_wings.begin(), m_wings.end(), [&node](Wing const& wing) { return wing.node == node; });
    if (found != m_wings.end())
        m_wings.erase(found);
}

void ConsoleThings::wing_added(WidgetMapData const& node)
{
    WidgetKey id = 0;
    // The device is created before the lock is taken, so level changes to the other wings need not
    // wait for it.
    std::unique_ptr<Dravik> device(WidgetFactory::Get().Create(node, id));
    auto* pw = dynamic_cast<UmWing*>(device.get());
    Trap( !pw );
    // Ownership moves from the base-class pointer to the UmWing one; without the release both
    // would delete the device.
    device.release();
    std::unique_ptr<UmWing> wing(pw);

    // Under the write lock from first to last, so that no level change
    // reaches the list between the current levels and the new entry.
    Os::WriteKey key(m_lock);
    // A node reported twice replaces its old entry, so no wing is written twice per change.
    Erase(node);
    ApplyCurrentLevels(*wing);
    m_wings.push_back(Wing{node, std::move(wing)});
}

void ConsoleThings::ApplyCurrentLevels(UmWing& wing)
{
    ConsoleLights const& lights = ConsoleLights::Get();
    // Reads the current level, not the preference, so a wing that arrives during a fade joins at
    // the step reached. It must be the scaled level, as set_level() for a wing expects 16 bits.
    auto const apply = [&](ConsoleLightId id) { set_level(wing, id, lights.get_scaled(id)); };
    if (m_blueDeskLights)
        apply(BlueDeskLight);
    if (m_whiteDeskLights)
        apply(WhiteDeskLight);
    if (m_workLights)
        apply(WorkLight);
    if (m_ventLight)
        apply(VentLight);
    apply(WingLedLight);
    // Tested first, so a wing that matches both types gets the three Brannock dimmers here and not
    // the programmer LED level.
    if (dynamic_cast<Zub4BrannockProgrammer*>(&wing)) {
        apply(BrannockProgrammerDimmer6);
        apply(BrannockProgrammerDimmer7);
        apply(BrannockProgrammerDimmer8);
    } else if (dynamic_cast<ProgrammerWing*>(&wing)) {
        apply(ProgrammerWingLedLight);
    }
}

void ConsoleThings::wing_removed(WidgetMapData const& node)
{
    Os::WriteKey key(m_lock);
    Erase(node);
}

void ConsoleThings::change_level(ConsoleLightId id, uires16 value)
{
    // The value arrives in the form level_change gives it: scaled from WingLedLight up, unscaled
    // for the screens. Screen levels are dropped on a machine that is no console.
    if (id >= WingLedLight && id < ConsoleLightCount) {
        // Held for the whole loop, so wing_removed() cannot delete a device that is being written.
        Os::ReadKey key(m_lock);
        for (Wing const& wing : m_wings)
            set_level(*wing.device, id, value);
    } else if (id >= LeftBacklightLight && id <= CenterBacklightLight && m_console) {
        set_level(id, value);
    }
}

void ConsoleThings::set_level(ConsoleLightId id, uires16 level)
{
    // The machine's backlight is looked up on use, not in the constructor; an object given its own
    // does not ask for it here.
    AbstractBacklight* const backlight = m_backlight ? m_backlight : GetBacklight();
    switch (id) {
    case LeftBacklightLight:
        backlight->SetLeftBacklight(level);
        break;
    case RightBacklightLight:
        backlight->SetRightBacklight(level);
        break;
    case CenterBacklightLight:
        backlight->SetCenterBacklight(level);
        break;
    default:
        break;
    }
}

void ConsoleThings::set_level(UmWing& wing, ConsoleLightId id, unsigned int scaled)
{
    // Full level arrives as 0xFFD7 and gives 255; half level, 0x320000, arrives as 0x7FEB and
    // gives 127. Anything below 0x100 gives 0.
    auto const d = static_cast<unsigned char>((scaled >> 8) & 0xFF);
    bool const brannockProgrammer = dynamic_cast<Zub4BrannockProgrammer*>(&wing) != nullptr;
    switch (id) {
    case WingLedLight:
        wing.SetDimmer(Dimmer(1), d);
        break;
    case PanelLcdLight:
        // Other wing types fail the cast and ignore the LCD level.
        if (auto* panel = dynamic_cast<UmZubNextWing*>(&wing))
            panel->SetAllLcdBrightness(d);
        break;
    // Dimmer 4 is the keyboard-drawer light on the Brannock programmer
    // panel and the work light on every other wing.
    case KeyboardDrawerLight:
        // Depends on the work-light flag, as the drawer light shares that light's dimmer number.
        if (m_workLights && brannockProgrammer)
            wing.SetDimmer(Dimmer(4), d);
        break;
    case VentLight:
        if (m_ventLight)
            wing.SetDimmer(Dimmer(9), d);
        break;
    case WorkLight:
        // The opposite wing test to the drawer light's, so just one of the two lights reaches
        // dimmer 4 of a given wing and they cannot overwrite each other.
        if (m_workLights && !brannockProgrammer)
            wing.SetDimmer(Dimmer(4), d);
        break;
    case BlueDeskLight:
        if (m_blueDeskLights)
            wing.SetDimmer(Dimmer(3), d);
        break;
    case WhiteDeskLight:
        if (m_whiteDeskLights)
            wing.SetDimmer(Dimmer(5), d);
        break;
    case ProgrammerWingLedLight:
        if (dynamic_cast<ProgrammerWing*>(&wing))
            wing.SetDimmer(Dimmer(2), d);
        break;
    case BrannockProgrammerDimmer6:
    case BrannockProgrammerDimmer7:
    case BrannockProgrammerDimmer8:
        // Ids 11, 12 and 13 become dimmers 6, 7 and 8, so the three ids must stay consecutive in
        // the enum.
        if (brannockProgrammer)
            wing.SetDimmer(Dimmer(6 + (id - BrannockProgrammerDimmer6)), d);
        break;
    default:
        break;
    }
}

void ConsoleThings::wing_sleep(bool sleep)
{
    // Reading is enough, as the list itself does not change. The class key is compared by address,
    // with the same object that was registered in WingClasses.
    Os::ReadKey key(m_lock);
    for (Wing const& wing : m_wings)
        if (wing.node.GetClassKey() == &GUID_DEVINTERFACE_QVXUMEXPANSIONWING)
            wing.device->SetSleep(sleep);
}

} // namespace Hardware
