#pragma once

// The wing set-up kept across restarts: which wing section shows each
// playback bar ("wing_assignment.%") and each extension wing's display,
// light and LED levels ("xwing_configuration_db.%"), both object files in
// the application's persistent directory.

#include "hardware/hardware/wingmapper/wing_mapper.h"
#include "system/comm/object/comm_object.h"
#include "system/messaging/message_handler.h"
#include "system/os/osrwlock.h"
#include "system/qorlib/thread_safety.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Os::Log {
class Context;
}

// One playback bar's row: the wing section that shows it.
class PlaybackBarWingAssignmentElement {
public:
    static constexpr xtti::type_code TypeCode = 1091;
    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    bool operator==(PlaybackBarWingAssignmentElement const&) const = default;

    // The wing's widget family; 0xFFFFFFFF in an empty row.
    std::uint32_t wingType = 0xFFFFFFFF;
    // The low 16 bits of the wing's serial number.
    std::uint32_t serialNumber = 0;
    std::uint32_t xWingQuad = 0;

    static xtti::member_map const member_list;
};

using PlaybackBarWingAssignmentVector = qor::vector<PlaybackBarWingAssignmentElement>;

class PlaybackBarWingAssignmentConfig : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1093;
    static constexpr std::size_t PlaybackBars = 9;

    // Nine empty rows, one for each playback bar.
    PlaybackBarWingAssignmentConfig();
    PlaybackBarWingAssignmentConfig(PlaybackBarWingAssignmentConfig const&) = default;
    ~PlaybackBarWingAssignmentConfig() override = default;
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    PlaybackBarWingAssignmentVector playbackBarAssignment;

    static xtti::member_map const member_list;
};

// One extension wing's levels, each sent to the wing as one byte.
class XwingConfigurationRecord {
public:
    static constexpr xtti::type_code TypeCode = 1103;
    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    bool operator==(XwingConfigurationRecord const&) const = default;

    // The key it is stored and looked up under.
    std::uint32_t serialNumber = 0;
    bool enableState = true;
    std::uint32_t contrastLowerLeft = 72;
    std::uint32_t contrastLowerRight = 72;
    std::uint32_t contrastUpperLeft = 72;
    std::uint32_t contrastUpperRight = 72;
    std::uint32_t backlightLevel = 255;
    std::uint32_t desklightWhiteLevel = 255;
    std::uint32_t desklightBlueLevel = 0;
    std::uint32_t ledLevel = 255;

    static xtti::member_map const member_list;
};

using XwingConfigurationRecordVector = qor::vector<XwingConfigurationRecord>;

class XwingConfigurationDatabase : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1105;

    XwingConfigurationDatabase() = default;
    XwingConfigurationDatabase(XwingConfigurationDatabase const&) = default;
    ~XwingConfigurationDatabase() override = default;
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    XwingConfigurationRecordVector xwingConfigurationRecords;

    static xtti::member_map const member_list;
};

// "WingMessages": the wings' context, everything but Debug on.
Os::Log::Context const& WingMessagesLogContext();

// Stores the record under the serial: the first record of that serial takes
// its values, or it is appended. False after an Error line when the file
// could not be written; the file is then as it was.
bool StoreXWingConfigurationRecord(unsigned int serial, XwingConfigurationRecord const& record);
// A copy of the record stored under the serial, or none.
std::unique_ptr<XwingConfigurationRecord> LoadXWingConfigurationRecord(unsigned int serial);

class PlayBackBarMan;

namespace pb {

// Ties the wings to the console's playback bars: which bar each wing section
// shows, kept across restarts; the wings' keys, faders, encoders and
// trackball as key-mapper calls and controller values; the front panel's LED
// words on the wing LEDs of the same keys; the wings' status to the programs
// that ask; the extension wings' displays from the playback-bar cells.
//
// The slots run on the thread that emits the mapper's signals; FilterMessage
// and everything it calls on the application's loop. Lock order:
// m_handlersLock, then m_lock; no signal is emitted with either held.
class WingMessages : public QObject, public Gut::MessageHandler {
    Q_OBJECT

public:
    static constexpr unsigned int NUM_PLAYBACK_BARS = 9;
    static constexpr unsigned int Sections = 4;
    static constexpr std::uint16_t Unassigned = 0xFFFF;
    // General LED ids 0 to 154.
    static constexpr unsigned int GeneralLeds = 155;
    // The store's first cell of a section must leave room for its ten.
    static constexpr unsigned int LastFirstCell = 100;
    // Kind of a targetted status message.
    static constexpr std::uint16_t StatusKind = 5;

    struct WingStartID {
        // Per section the first master id of its bar; Unassigned when none.
        std::uint16_t start[Sections] = {Unassigned, Unassigned, Unassigned, Unassigned};
        // Per extension-wing section its first cell in the store; Unassigned when none.
        std::uint16_t firstCell[Sections] = {Unassigned, Unassigned, Unassigned, Unassigned};
    };

    // A program that asked for the wings' status.
    class WingHandler {
    public:
        WingHandler(std::uint32_t sys, std::uint32_t handler) : sysObject(sys), handlerId(handler) {}
        virtual ~WingHandler() = default;
        WingHandler(WingHandler const&) = default;
        WingHandler& operator=(WingHandler const&) = default;

        std::uint32_t sysObject;
        // 0: the program's own loop, by MID_WING_STATUS.
        std::uint32_t handlerId;
    };

    // One row of the playback-bar id table: the bar of the master shows its
    // cells from firstCell on.
    struct BarRow {
        std::uint32_t firstCell = 255;
        std::uint32_t masterId = 0xFFFFFFFF;
    };

    // A section's surface, noted under the lock and emitted after it.
    struct EmitData {
        Hardware::WidgetKey key;
        unsigned char section;
        unsigned char row;
    };

    using Wings = std::map<Hardware::WidgetKey, WingStartID>;

    // The host's calls: once its wing mapper runs, and before it stops.
    static void Begin();
    static void End();
    // The process's object, on Hardware::WingMapper::Get(); made and
    // initialised on the first call.
    static WingMessages& Get();

    // An object on its own mapper; Get() makes the process's.
    explicit WingMessages(Hardware::WingMapper& mapper);
    ~WingMessages() override;
    WingMessages(WingMessages const&) = delete;
    WingMessages& operator=(WingMessages const&) = delete;

    // In the program of system object 0 only: the message filter, the LED
    // cache and the stored assignment.
    void init();
    // Begin's work: the connections to the mapper, the wings present, the
    // refresh timer. A failed connection is fatal.
    void Start();

    bool FilterMessage(Gut::Message const& message) override;

    // Every wing's LEDs off.
    void blank_wings();

    // A copy of the wings seen since start.
    Wings GetWings() const GUT_EXCLUDES(m_lock);
    BarRow GetBarRow(unsigned int row) const GUT_EXCLUDES(m_lock);
    unsigned int GetTimerId() const { return m_timerId; }
    bool IsGrabbed() const { return m_grabbed.load(); }

    // The status word of one section.
    static std::uint32_t StatusWord(Hardware::WidgetKey key, std::uint16_t start, unsigned int section, bool connected);
    // The playback sections of a family: 0 for none; the console panels'
    // only on a console.
    static unsigned int SectionCount(unsigned int family);

signals:
    void xwing_surface(Hardware::WidgetKey k, unsigned char q, unsigned char i);
    void clear_xwing_display(Hardware::WidgetKey k, unsigned char q);
    void set_led(Hardware::WidgetKey k, unsigned short p, unsigned short m, Hardware::UmWing::LedState v);
    void set_led_all(Hardware::WidgetKey k, Hardware::UmWing::LedState v);
    void set_led_section(Hardware::WidgetKey k, int s, Hardware::UmWing::LedState v);
    void refresh_state(Hardware::WidgetKey k);

public slots:
    void wing_changed(Hardware::WidgetKey k, bool ispresent);
    void button_pressed(Hardware::WidgetKey k, unsigned short p, unsigned short m, bool ispress);
    void fader_moved(Hardware::WidgetKey k, unsigned short i, int v);
    void encoder_moved(Hardware::WidgetKey k, unsigned short i, int v);
    void trackball_moved(Hardware::WidgetKey k, int dx, int dy, int dz);
    void store_xwing_config(Hardware::WidgetKey k, Hardware::QVX_XWING_CONFIGURATION& cfg);

private:
    void check_assignment(Hardware::WidgetKey k, int startId, unsigned int section);
    void invalidate_assignment(int startId);
    void wing_assignment_handler(Gut::Message const& message);
    void send_wing_status(Hardware::WidgetKey k, bool cleared);
    void post_status(WingHandler const& handler, bool cleared);
    void req_msg_handler(Gut::Message const& message);
    void handle_led(unsigned short ledId, unsigned short masterId, Hardware::UmWing::LedState state);
    void led_msg_handler(Gut::Message const& message);
    void fly_fader(Gut::Message const& message);
    void grab_handler(Gut::Message const& message);
    void save_assignment();
    void load_assignment();
    void bar_table_handler(Gut::Message const& message);
    void handle_playback_bar();
    void xwing_refresh();
    void load_xwing_config(Hardware::WidgetKey k);
    // One wing's forty cells from the store into its display model; whether
    // a visible field changed.
    bool refresh_wing(PlayBackBarMan& store, Hardware::ExpansionWing& wing, WingStartID const& entry);

    Wings CopyWings() const GUT_EXCLUDES(m_lock);

    Hardware::WingMapper& m_mapper;
    Os::RwLock m_handlersLock{10};
    std::vector<WingHandler> m_handlers GUT_GUARDED_BY(m_handlersLock);
    Os::RwLock m_lock{10};
    Wings m_wings GUT_GUARDED_BY(m_lock);
    // The bar table and the LED cache are written on the loop and read by
    // the slots too, so they share the wings' lock.
    BarRow m_barTable[NUM_PLAYBACK_BARS] GUT_GUARDED_BY(m_lock);
    std::vector<Hardware::UmWing::LedState> m_ledStates GUT_GUARDED_BY(m_lock);
    unsigned int m_timerId = 0xFFFFFFFF;
    // Read by the slots, written on the loop.
    std::atomic<bool> m_grabbed{false};
    bool m_filterInstalled = false;
    // The cells the refresh takes from the store, kept between ticks.
    struct CellTake;
    std::unique_ptr<CellTake[]> m_take;
};

} // namespace pb
