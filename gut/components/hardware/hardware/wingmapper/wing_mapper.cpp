/*
 * Keeps a map from widget ids to device objects, turns device events into Qt signals and passes
 * output calls on to the devices. Begin() connects the signallers, registers the device classes
 * for the product type and takes over what is already plugged in; from then on arrivals, removals
 * and reports come in through direct connections on the signallers' threads. The map is shared
 * between those threads and the callers of the output slots, and m_lock guards it. Signals are
 * emitted and output requests sent after the lock is released, on a shared pointer that keeps the
 * device alive meanwhile.
 */
#include "hardware/hardware/wingmapper/wing_mapper.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "hardware/dravik/trackball/TrackballWidget.h"
#include "hardware/dravik/wing/UmZubNextWing.h"
#include "hardware/dravik/wing/Zub4TopBox.h"
#include "hardware/hardware/log/hardware_log.h"
#include "system/os/osplatform.h"
#include "system/qorlib/globals.h"

namespace Hardware {

namespace {

// Built on first use, so logging does not depend on the order in which static objects of different
// source files are initialized.
Os::Log::Context const& WingMapperLogContext()
{
    static Os::Log::Context context("WingMapper", HardwareLogContext(), Os::Log::AllButDebug);
    return context;
}

// The trackball widget has no LEDs and sends no state.
constexpr std::uint16_t TrackballProductId = TrackballWidget::ProductId;

// The wing classes every machine watches, in registration order.
void const* const WingClasses[] = {
    &GUID_DEVINTERFACE_QVXUMZNEXT_FENNICK,
    &GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_MIRRIN,
    &GUID_DEVINTERFACE_QVXUMZNEXT_TOBBLE,
    &GUID_DEVINTERFACE_QVXUMZNEXT_TAMSEL,
    &GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_PLAYBACKWING,
    &GUID_DEVINTERFACE_QVXUMEXPANSIONWING,
    &GUID_DEVINTERFACE_QVXUMPLAYBACKWING,
    &GUID_DEVINTERFACE_QVXUMPROGRAMMERWING,
};

// The same classes in the order their present devices are taken over.
void const* const WingClassesAddOrder[] = {
    &GUID_DEVINTERFACE_QVXUMZNEXT_FENNICK,
    &GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_MIRRIN,
    &GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_PLAYBACKWING,
    &GUID_DEVINTERFACE_QVXUMZNEXT_TOBBLE,
    &GUID_DEVINTERFACE_QVXUMZNEXT_TAMSEL,
    &GUID_DEVINTERFACE_QVXUMEXPANSIONWING,
    &GUID_DEVINTERFACE_QVXUMPLAYBACKWING,
    &GUID_DEVINTERFACE_QVXUMPROGRAMMERWING,
};

} // namespace

// Created on the first call, without any registration; nothing is watched until Begin().
WingMapper& WingMapper::Get()
{
    static WingMapper mapper;
    return mapper;
}

// A second call without End() in between does nothing. Devices already present are announced on
// the calling thread before this returns.
void WingMapper::Begin()
{
    Get().connect_signaller();
}

// Afterwards Begin() may be called again, as the registrations and connections are emptied.
void WingMapper::End()
{
    Get().disconnect_signaller();
}

// There is one signaller per kind of report, each with the static reader of its device type. The
// event types those readers produce are what emitReadEvent later tells apart.
WingMapper::WingMapper()
    : m_wingSignaller(&UmWing::WingReader, this), m_trackBallSignaller(&TrackballWidget::TrackballReader, this),
      m_buttonBarSignaller(&Zub4TopBox::Zub4TopBoxReader, this)
{
    m_wingSignaller.SetAutoReadRegister(true);
    m_trackBallSignaller.SetAutoReadRegister(true);
    m_buttonBarSignaller.SetAutoReadRegister(true);
    OS_LOG(WingMapperLogContext(), Os::Log::Information, "WingMapper initialized.");
}

WingMapper::~WingMapper()
{
    // A signaller must not go while a class is registered with it.
    if (!m_registered.empty())
        disconnect_signaller();
}

// The pair is recorded even if the registration failed, and so is offered for unregistering later.
// A list that is not empty also marks the mapper as begun. The flag collects over several calls:
// one success is enough to leave it true.
void WingMapper::Register(WidgetSignaller& signaller, void const* classKey, bool& registered)
{
    registered |= signaller.RegisterWidgetClass(classKey);
    m_registered.emplace_back(&signaller, classKey);
}

// Direct connections run the slots on the signaller's thread before its emit returns, so wing_read
// can use the event by reference. Queued ones would wait for the event loop of the mapper's
// thread.
void WingMapper::Connect(WidgetSignaller& signaller)
{
    m_connections.push_back(
        connect(&signaller, &WidgetSignaller::widgetAdded, this, &WingMapper::wing_add, Qt::DirectConnection));
    Verify(m_connections.back());
    m_connections.push_back(
        connect(&signaller, &WidgetSignaller::widgetRemoved, this, &WingMapper::wing_remove, Qt::DirectConnection));
    Verify(m_connections.back());
    m_connections.push_back(
        connect(&signaller, &WidgetSignaller::widgetRead, this, &WingMapper::wing_read, Qt::DirectConnection));
    Verify(m_connections.back());
}

void WingMapper::connect_signaller()
{
    if (!m_registered.empty())
        return; // begun already
    Os::Platform const platform;
    Os::QorProductType const type = platform.GetQorProductType();
    // Decides on the trackball and the built-in panels. A Corvel4 takes this path but has no case
    // in the switch below, so it gets the trackball and no panel class.
    bool const panels = platform.IsConsole() || type == Os::ProductCorvel4;
    // While this is set, wing_add drops what the signallers report, and present devices come in
    // through add_all instead. Without it a device could be added and announced twice.
    m_beginning = true;
    Connect(m_wingSignaller);
    if (panels) {
        Connect(m_trackBallSignaller);
        if (type == Os::ProductZub4)
            Connect(m_buttonBarSignaller);
    }

    bool registered = false;
    // All common classes are registered before the first device is taken over, and the two lists
    // must name the same classes. One missing from the second would leave its present devices out;
    // one missing from the first would never be reported as removed.
    for (void const* classKey : WingClasses)
        Register(m_wingSignaller, classKey, registered);
    for (void const* classKey : WingClassesAddOrder)
        add_all(classKey);

    if (panels) {
        // Console panels are wings too and share the wing signaller, but each class is registered
        // and taken over in one go.
        auto const panel = [&](void const* classKey) {
            Register(m_wingSignaller, classKey, registered);
            add_all(classKey);
        };
        switch (type) {
        case Os::ProductQuenby4:
        case Os::ProductQuenby4N:
        case Os::ProductQuenby4S:
        case Os::ProductQuenby4X:
            panel(&GUID_DEVINTERFACE_QVXUMZNEXT_QUENBY);
            break;
        case Os::ProductZub4:
        case Os::ProductBrannock4:
        case Os::ProductBrannock4B:
            panel(&GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING);
            panel(&GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING);
            if (type == Os::ProductZub4) {
                // The top box needs its own signaller because its reports are decoded by another
                // reader.
                Register(m_buttonBarSignaller, &GUID_DEVINTERFACE_QVXUMZUB4TOUCHD, registered);
                add_all(&GUID_DEVINTERFACE_QVXUMZUB4TOUCHD);
            }
            break;
        case Os::ProductVelden4:
            panel(&GUID_DEVINTERFACE_QVXUMZNEXT_VELDEN);
            break;
        default:
            break;
        }
        Register(m_trackBallSignaller, &GUID_DEVINTERFACE_QVXUMTBALLD, registered);
        add_all(&GUID_DEVINTERFACE_QVXUMTBALLD);
    }
    m_beginning = false;

    // One class registered is enough for success here; the error means that not a single
    // registration worked.
    if (registered)
        OS_LOG(WingMapperLogContext(), Os::Log::Information, "Connection complete");
    else
        OS_LOG(WingMapperLogContext(), Os::Log::Error, "Unable to register widgets for callbacks");
}

// Runs on the caller's thread, so the arrival signals of these devices are emitted there and in
// the order of the node list.
void WingMapper::add_all(void const* classKey)
{
    for (WidgetMapData const& node : WidgetManager::GetClassMapData(classKey))
        add(node);
}

void WingMapper::disconnect_signaller()
{
    {
        // The lock covers the clearing alone. The removals reported during unregistering arrive in
        // wing_remove, which takes m_lock itself.
        Os::WriteKey hold(m_lock);
        m_wingMap.clear();
    }
    // Each signaller reports its devices as removed, which find the map empty.
    for (auto const& [signaller, classKey] : m_registered)
        signaller->UnregisterWidgetClass(classKey);
    // Emptying the list is what lets connect_signaller run again.
    m_registered.clear();
    for (QMetaObject::Connection const& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    OS_LOG(WingMapperLogContext(), Os::Log::Information, "Disconnection complete");
}

void WingMapper::wing_add(WidgetMapData const& node)
{
    if (!m_beginning.load())
        add(node);
}

// Shared by Begin() and later arrivals. The factory creates the device and fills in the id, for
// example 1 << 16 | 4 = 65540 for a playback wing whose serial ends in 0x0004. A node for which it
// creates nothing is skipped silently.
void WingMapper::add(WidgetMapData const& node)
{
    WidgetKey id = 0;
    std::shared_ptr<Dravik> device(WidgetFactory::Get().Create(node, id));
    if (!device)
        return;
    {
        // The device is created before the lock is taken, so readers of the map do not wait for
        // that. The index operator makes a new entry or refills the one a removed wing left
        // behind.
        Os::WriteKey hold(m_lock);
        // A second device under the id replaces the first; a holder of the
        // first keeps it until it lets go.
        m_wingMap[id].m_device = std::move(device);
    }
    OS_LOG(WingMapperLogContext(), Os::Log::Information, "Wing found " << static_cast<unsigned int>(id));
    // Emitted without the lock, as a directly connected slot may call get_wing or another method
    // that takes it.
    emit wing_change(id, true);
}

// A removal names the node and not the id, so the map is searched for the device with the same
// node data.
void WingMapper::wing_remove(WidgetMapData const& node)
{
    WidgetKey id = 0;
    std::shared_ptr<Dravik> removed;
    {
        Os::WriteKey hold(m_lock);
        for (auto& [key, entry] : m_wingMap)
            if (entry.m_device && entry.m_device->IsMapDataEqual(node)) {
                id = key;
                // The move leaves a null pointer in the entry. The id therefore stays in
                // connected_wings while lookups for it return null.
                removed = std::move(entry.m_device);
                break;
            }
    }
    if (!removed)
        return;
    // Drops the mapper's reference before the signal and outside the lock. If nobody else holds
    // the device, it is destroyed here.
    removed.reset();
    OS_LOG(WingMapperLogContext(), Os::Log::Information, "Wing removed " << static_cast<unsigned int>(id));
    emit wing_change(id, false);
}

void WingMapper::wing_read(WidgetSignaller::Event const& event)
{
    if (!event.m_pMapData)
        return;
    WidgetKey id = 0;
    std::shared_ptr<Dravik> device;
    {
        Os::ReadKey hold(m_lock);
        for (auto const& [key, entry] : m_wingMap)
            if (entry.m_device && entry.m_device->IsMapDataEqual(*event.m_pMapData)) {
                id = key;
                // The copy keeps the device alive through the signals below, even if another
                // thread removes it as soon as the lock is released.
                device = entry.m_device;
                break;
            }
    }
    if (device)
        emitReadEvent(id, *device, event.m_pEvent);
}

// Picks the signal by the dynamic type of the event. A null event fails every cast and ends in the
// debug line, and so does a wing's button or encoder event when the device is not a UmWing.
void WingMapper::emitReadEvent(WidgetKey key, Dravik& device, Dravik::Event const* event)
{
    auto* wing = dynamic_cast<UmWing*>(&device);
    if (auto const* button = dynamic_cast<UmWing::ButtonEvent const*>(event); button && wing) {
        // Translates the device's own key number into the code and index of the key map: number 5
        // of a playback wing becomes the code and index of row 5 of its button table.
        ButtonMapDef const& row = wing->GetButtonMapDef(static_cast<unsigned short>(button->m_first));
        emit button_press(key, row.m_code, row.m_index, button->m_second != 0);
    } else if (auto const* top = dynamic_cast<Zub4TopBox::ButtonEvent const*>(event)) {
        // The top box has no indexes for its keys, so NoKeyIndex goes out with the code.
        emit button_press(key, Zub4TopBox::GetKey(top->m_key), NoKeyIndex, top->m_pressed != 0);
    } else if (auto const* fader = dynamic_cast<UmWing::FaderEvent const*>(event)) {
        emit fader_move(key, static_cast<unsigned short>(fader->m_first), fader->m_second);
    } else if (auto const* motor = dynamic_cast<UmZubNextWing::MotorizedFaderEvent const*>(event)) {
        emit fader_motor_move(key, static_cast<unsigned short>(motor->m_first), motor->m_second);
    } else if (auto const* encoder = dynamic_cast<UmWing::EncoderEvent const*>(event); encoder && wing) {
        EncoderMapDef const& row = wing->GetEncoderMapDef(static_cast<unsigned short>(encoder->m_first));
        emit encoder_move(key, row.m_code, encoder->m_second);
    } else if (auto const* ball = dynamic_cast<UmWing::TrackballEvent const*>(event)) {
        emit trackball_move(key, ball->m_first, ball->m_second, 0);
    } else if (auto const* axis = dynamic_cast<TrackballWidget::TrackballEvent const*>(event)) {
        int const value = axis->m_movement;
        // The trackball widget reports one axis per event, so the other two go out as 0: a value
        // of 16 on axis 2 becomes the move 0, 0, 16. An unknown axis still emits a move, with all
        // three at 0.
        switch (axis->m_axis) {
        case 0:
            emit trackball_move(key, value, 0, 0);
            break;
        case 1:
            emit trackball_move(key, 0, value, 0);
            break;
        case 2:
            emit trackball_move(key, 0, 0, value);
            break;
        default:
            emit trackball_move(key, 0, 0, 0);
            break;
        }
    } else if (auto const* led = dynamic_cast<UmWing::LedEvent const*>(event)) {
        emit led_change(key, static_cast<unsigned short>(led->m_first), static_cast<UmWing::LedState>(led->m_second));
    } else if (auto const* drawer = dynamic_cast<UmZubNextWing::KeyboardDrawerEvent const*>(event)) {
        emit keyboard_change(key, drawer->m_first, drawer->m_second);
    } else if (auto const* configuration = dynamic_cast<UmWing::ConfigurationEvent const*>(event)) {
        auto* expansion = dynamic_cast<ExpansionWing*>(&device);
        // Other items, and item 8 from a device that is not an expansion wing, are dropped without
        // a log line.
        if (configuration->m_first != 8 || !expansion)
            return;
        // A record that could not be read is no configuration of the wing.
        QVX_XWING_CONFIGURATION record;
        // This sends a request to the device from within the handling of its event. The record is
        // a local passed by reference, so a slot must copy what it wants to keep.
        if (expansion->GetConfiguration(&record))
            emit xwing_config(key, record);
        else
            OS_LOG(WingMapperLogContext(), Os::Log::Error,
                   "Cannot read the configuration of wing " << static_cast<unsigned int>(key));
    } else {
        OS_LOG(WingMapperLogContext(), Os::Log::Debug, "Event without signal");
    }
}

// Null means one of three things: the id is unknown, its wing was removed, or the device is of
// another kind than asked for. Otherwise the caller shares ownership and can use the device after
// the lock is gone.
template <class Kind>
std::shared_ptr<Kind> WingMapper::Find(WidgetKey id) const
{
    Os::ReadKey hold(m_lock);
    auto const found = m_wingMap.find(id);
    if (found == m_wingMap.end())
        return nullptr;
    return std::dynamic_pointer_cast<Kind>(found->second.m_device);
}

std::shared_ptr<Dravik> WingMapper::get_wing(WidgetKey id) const
{
    return Find<Dravik>(id);
}

// Narrower than get_wing: a top box has an id and a device but is no UmWing, so the answer for it
// is false.
bool WingMapper::is_wing_connected(WidgetKey id) const
{
    return Find<UmWing>(id) != nullptr;
}

// Lists every id in the map, including those whose device was removed since Begin().
std::set<WidgetKey> WingMapper::connected_wings() const
{
    Os::ReadKey hold(m_lock);
    std::set<WidgetKey> ids;
    for (auto const& entry : m_wingMap)
        ids.insert(entry.first);
    return ids;
}

void WingMapper::set_led(WidgetKey id, unsigned short code, unsigned short index, UmWing::LedState state)
{
    // The trackball widget is a UmWing and would pass the lookup, so it is excluded by its product
    // id.
    if (auto wing = Find<UmWing>(id); wing && wing->GetProductId() != TrackballProductId)
        wing->SetLed(code, index, state);
}

void WingMapper::set_led_all(WidgetKey id, UmWing::LedState state)
{
    if (auto wing = Find<UmWing>(id); wing && wing->GetProductId() != TrackballProductId)
        wing->SetAllLed(state);
}

void WingMapper::set_led_section(WidgetKey id, int section, UmWing::LedState state)
{
    auto wing = Find<UmWing>(id);
    if (!wing)
        return;
    // The number of masters depends on the wing. Section 2 with ten masters covers the indexes 21
    // to 30; a wing with no masters per section gets no request because the loop does not run.
    int const masters = wing->GetWingMetric(UmWing::MastersPerSection);
    for (int i = 1; i <= masters; ++i) {
        auto const index = static_cast<unsigned short>(section * 10 + i);
        for (unsigned short code : {70, 71, 72, 74, 54})
            wing->SetLed(code, index, state);
    }
}

void WingMapper::set_fader(WidgetKey id, unsigned short fader, int value)
{
    // Motor faders exist on UmZubNextWing alone, so other wings are ignored. The low eight bits
    // are sent: 511 goes out as 255 and 256 as 0.
    if (auto panel = Find<UmZubNextWing>(id))
        panel->SetFader(fader, static_cast<unsigned char>(value & 0xFF));
}

void WingMapper::set_xwing_surface(WidgetKey id, unsigned char row, unsigned char type)
{
    if (row >= ExpansionWing::Sections)
        return;
    // Only stores the type; nothing is sent to the wing until its cells are next written.
    if (auto wing = Find<ExpansionWing>(id))
        wing->m_surface[row] = type;
}

void WingMapper::clear_xwing_display(WidgetKey id, unsigned char row)
{
    if (row >= ExpansionWing::Sections)
        return;
    if (auto wing = Find<ExpansionWing>(id)) {
        // Zeroes the cell types of this row but not its display type in m_surface, which goes out
        // unchanged with the write that follows.
        for (std::uint32_t& type : wing->m_cellType[row])
            type = 0;
        wing->WriteCells();
    }
}

void WingMapper::refresh_state(WidgetKey id)
{
    if (auto wing = Find<UmWing>(id); wing && wing->GetProductId() != TrackballProductId)
        wing->RefreshState();
}

} // namespace Hardware
