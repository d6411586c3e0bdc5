/*
 * Ties control wings to the playback bars: mapper signals become key presses and controller
 * values, and filtered messages become LED, fader, surface and display changes. Both directions
 * translate through m_wings, which holds for each widget key the start id of the bar on each
 * section. Signals arrive on the thread that emits them, so m_lock guards that table, the bar
 * table and the LED states. init() installs the filter and loads the stored assignment, then
 * Start() connects the mapper and replays the wings already plugged in. Assignments and extension
 * wing configurations are kept in two files in the persistent directory.
 */
#include "playback/vantor/wing/wing_messages.h"

#include "hardware/dravik/wing/ExpansionWing.h"
#include "hardware/dravik/wing/UmZubNextWing.h"
#include "playback/playback/pb_ccontroller.h"
#include "playback/vantor/cells/playbackbar_structs.h"
#include "system/application/gutapplication.h"
#include "system/comm/store/comm_object_file.h"
#include "system/console/gutconsoleapplication.h"
#include "system/keyinput/messagemapper.h"
#include "system/keyinput/wheelmapper.h"
#include "system/os/oslog.h"
#include "system/os/ospath.h"
#include "system/os/osplatform.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/thread_safety.h"
#include "system/xtti/containers.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

// Made on first use, so it is ready for whichever caller logs first. Debug lines stay off until a
// mask turns them on.
Os::Log::Context const& WingMessagesLogContext()
{
    static Os::Log::Context const context("WingMessages", Os::Log::AllButDebug);
    return context;
}

// Starts with one blank row per playback bar, because a row's index is its bar number.
PlaybackBarWingAssignmentConfig::PlaybackBarWingAssignmentConfig()
{
    for (std::size_t i = 0; i < PlaybackBars; ++i)
        playbackBarAssignment.push_back(PlaybackBarWingAssignmentElement());
}

namespace {

qor::gstring DatabasePath()
{
    return Os::make_path(GutApplication::Get()->GetPersistentDirectory().c_str(), L"xwing_configuration_db.%");
}

// Covers each read, change and write of the database file in this process.
qor::checked_mutex& DatabaseLock()
{
    // A function's static, so it is built once, at the first call, even when two threads come
    // together.
    static qor::checked_mutex lock;
    return lock;
}

// The stored database; empty when the file is missing, damaged or holds
// another class.
Comm::ConstObjectRef<XwingConfigurationDatabase> ReadDatabase() GUT_REQUIRES(DatabaseLock())
{
    // Filled by the read but not used: a failed read shows as a null object.
    bool badSkip = false;
    Comm::ObjectRef<Comm::Object> const object =
        Comm::ObjectFile::ReadObject(DatabasePath(), nullptr, false, 0xFFFFFFFF, throw_off, badSkip);
    // The cast gives null for a null object and for one of another class, so callers have a single
    // case to test.
    return Comm::ConstObjectRef<XwingConfigurationDatabase>(
        dynamic_cast<XwingConfigurationDatabase const*>(object.get()));
}

// Takes over the raw pointer: the temporary reference holds the object for the write, so a caller
// must not use it afterwards.
bool WriteDatabase(XwingConfigurationDatabase* database) GUT_REQUIRES(DatabaseLock())
{
    if (Comm::ObjectFile::WriteObject(Comm::ObjectRef<Comm::Object>(database), DatabasePath(), nullptr, false,
                                      Comm::ObjectFile::CurrentFileVersion, throw_off, true))
        return true;
    OS_LOG(WingMessagesLogContext(), Os::Log::Error,
           "Extension wing configurations not written to " << DatabasePath().c_str());
    return false;
}

} // namespace

// Replaces the record with this serial or appends a new one, then writes the whole database back.
// The lock is held from the read to the write, so two wings reporting together cannot drop each
// other's record. When nothing readable is stored, a new database with this one record is written.
bool StoreXWingConfigurationRecord(unsigned int serial, XwingConfigurationRecord const& record)
{
    qor::checked_lock const hold(DatabaseLock());
    Comm::ConstObjectRef<XwingConfigurationDatabase> const stored = ReadDatabase();
    // A copy of our own to change: the stored object may be shared.
    auto* database = stored ? new XwingConfigurationDatabase(*stored) : new XwingConfigurationDatabase;
    XwingConfigurationRecordVector& records = database->xwingConfigurationRecords;
    bool found = false;
    // Stops at the first match, which is also the one LoadXWingConfigurationRecord() returns.
    for (unsigned int i = 0; i < records.size() && !found; ++i)
        if (records[i].serialNumber == serial) {
            records[i] = record;
            found = true;
        }
    if (!found)
        records.push_back(record);
    return WriteDatabase(database);
}

// Returns a copy that the caller owns and may use after the lock is gone, or null when there is no
// database or no record with this serial.
std::unique_ptr<XwingConfigurationRecord> LoadXWingConfigurationRecord(unsigned int serial)
{
    qor::checked_lock const hold(DatabaseLock());
    Comm::ConstObjectRef<XwingConfigurationDatabase> const database = ReadDatabase();
    if (!database)
        return nullptr;
    for (XwingConfigurationRecord const& record : database->xwingConfigurationRecords)
        if (record.serialNumber == serial)
            return std::make_unique<XwingConfigurationRecord>(record);
    return nullptr;
}

xtti::member_map const PlaybackBarWingAssignmentElement::member_list =
    XTTI_MEMBERS(PlaybackBarWingAssignmentElement, XTTI_MEMBER(wingType, 22, 0x91C),
                 XTTI_MEMBER(serialNumber, 22, 0x91D), XTTI_MEMBER(xWingQuad, 22, 0x91E));
XTTI_CLASS(PlaybackBarWingAssignmentElement, PlaybackBarWingAssignmentElement, 1091, "PlaybackBarWingAssignmentElement",
           PlaybackBarWingAssignmentElement::member_list);
XTTI_VECTOR(qor_vectorTPlaybackBarWingAssignmentElementT, PlaybackBarWingAssignmentVector, 1092,
            "qor::vector<PlaybackBarWingAssignmentElement>", 1091);
// The numbers link up: 1092 is what the vector above is registered under, and the vector names its
// element by 1091. Change them together.
xtti::member_map const PlaybackBarWingAssignmentConfig::member_list =
    XTTI_MEMBERS(PlaybackBarWingAssignmentConfig, XTTI_MEMBER(playbackBarAssignment, 1092, 0x91F),
                 XTTI_BASE(Comm::Object, 54, 0x920, L"Comm::Object"));
XTTI_CLASS(PlaybackBarWingAssignmentConfig, PlaybackBarWingAssignmentConfig, 1093, "PlaybackBarWingAssignmentConfig",
           PlaybackBarWingAssignmentConfig::member_list, heap);

xtti::member_map const XwingConfigurationRecord::member_list =
    XTTI_MEMBERS(XwingConfigurationRecord, XTTI_MEMBER(serialNumber, 22, 0x925), XTTI_MEMBER(enableState, 18, 0x926),
                 XTTI_MEMBER(contrastLowerLeft, 22, 0x927), XTTI_MEMBER(contrastLowerRight, 22, 0x928),
                 XTTI_MEMBER(contrastUpperLeft, 22, 0x929), XTTI_MEMBER(contrastUpperRight, 22, 0x92A),
                 XTTI_MEMBER(backlightLevel, 22, 0x92B), XTTI_MEMBER(desklightWhiteLevel, 22, 0x92C),
                 XTTI_MEMBER(desklightBlueLevel, 22, 0x92D), XTTI_MEMBER(ledLevel, 22, 0x92E));
XTTI_CLASS(XwingConfigurationRecord, XwingConfigurationRecord, 1103, "XwingConfigurationRecord",
           XwingConfigurationRecord::member_list);
XTTI_VECTOR(qor_vectorTXwingConfigurationRecordT, XwingConfigurationRecordVector, 1104,
            "qor::vector<XwingConfigurationRecord>", 1103);
// Linked in the same way: 1104 is the vector's number, and the vector names its element by 1103.
xtti::member_map const XwingConfigurationDatabase::member_list =
    XTTI_MEMBERS(XwingConfigurationDatabase, XTTI_MEMBER(xwingConfigurationRecords, 1104, 0x92F),
                 XTTI_BASE(Comm::Object, 54, 0x930, L"Comm::Object"));
XTTI_CLASS(XwingConfigurationDatabase, XwingConfigurationDatabase, 1105, "XwingConfigurationDatabase",
           XwingConfigurationDatabase::member_list, heap);

namespace pb {

namespace {

using Hardware::WidgetKey;
using LedState = Hardware::UmWing::LedState;

// The values are bits 16 to 23 of a widget key and are also written to the assignment file as
// wingType, so a changed value would misread stored assignments.
enum WingFamily : unsigned int {
    ProgrammerWing = 0,
    PlaybackWing = 1,
    ExtensionWing = 2,
    ExternalPlayback = 4,
    MirrinWing = 5,
    FennickWing = 6,
    BrannockProgrammer = 11,
    BrannockPlayback = 12,
    VeldenPanel = 13,
    QuenbyPanel = 14,
    TobblePanel = 17,
    TamselWing = 18,
};

// Key 0x20011 gives family 2; the low 16 bits, here 17, are the serial.
unsigned int FamilyOf(WidgetKey key)
{
    return (key >> 16) & 0xFF;
}

// Panels that have a section only when the program runs on a console. SectionCount() lists the
// same three, so keep both in step.
bool IsConsolePanel(unsigned int family)
{
    return family == BrannockPlayback || family == VeldenPanel || family == QuenbyPanel;
}

bool IsConsole()
{
    return Os::Platform().IsConsole();
}

// Bar 0 gives 0x1002 and bar 5 gives 0x6002. The top four bits are the bar plus one, so start >>
// 12, less one, gives the bar back. The ten masters of a bar follow on from the start id.
constexpr std::uint16_t StartIdOfBar(unsigned int bar)
{
    return static_cast<std::uint16_t>(0x1002 + 0x1000 * bar);
}

qor::gstring AssignmentPath()
{
    return Os::make_path(GutApplication::Get()->GetPersistentDirectory().c_str(), L"wing_assignment.%");
}

// The assignment file's configuration; empty when it is missing, damaged or
// holds another class.
Comm::ConstObjectRef<PlaybackBarWingAssignmentConfig> ReadAssignment()
{
    // As for the database, the flag is not looked at, and a read that gives nothing leaves an
    // empty reference.
    bool badSkip = false;
    Comm::ObjectRef<Comm::Object> const object =
        Comm::ObjectFile::ReadObject(AssignmentPath(), nullptr, false, 0xFFFFFFFF, throw_off, badSkip);
    return Comm::ConstObjectRef<PlaybackBarWingAssignmentConfig>(
        dynamic_cast<PlaybackBarWingAssignmentConfig const*>(object.get()));
}

// The section of a stored row is within what its family has.
bool QuadFits(unsigned int family, std::uint32_t quad)
{
    // Agrees with SectionCount(): four sections are 0 to 3, three are 0 to 2, and a single one is
    // 0.
    if (family == ExtensionWing)
        return quad < 4;
    if (family == FennickWing)
        return quad < 3;
    bool const single = family == PlaybackWing || family == ExternalPlayback || family == MirrinWing ||
                        family == TobblePanel || family == TamselWing || (IsConsolePanel(family) && IsConsole());
    if (single)
        return quad == 0;
    // Other families pass with nearly any section. check_assignment() then ignores one that is
    // outside the table.
    return quad != 0xFFFFFFFF;
}

// A text of the store, at most 63 characters whatever its terminator.
std::wstring_view TextOf(wchar_t const (&text)[64])
{
    // The view points into the given array, so it must be used up before that array is filled
    // again.
    return std::wstring_view(text, static_cast<std::size_t>(std::find(text, text + 63, L'\0') - text));
}

// Tells whether the field really changed, so that the caller can decide if the wing needs a write.
template <class T, class U>
bool Change(T& field, U const& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Compares first, so that a text flagged again with the same value neither assigns nor causes a
// write.
bool ChangeText(qor::string<wchar_t>& field, std::wstring_view value)
{
    if (std::wstring_view(field) == value)
        return false;
    field.assign(value);
    return true;
}

// A position has 16 fraction bits and 0x10000 is full: 0x8000 gives 50, and 0xFFFF gives 99
// because the shift rounds down. The product is made in 64 bits, so it cannot overflow, but the
// result keeps only its low eight bits.
std::uint8_t Percent(std::int32_t position)
{
    return static_cast<std::uint8_t>((std::uint64_t{100} * static_cast<std::uint32_t>(position)) >> 16);
}

} // namespace

// What the refresh took of one cell under the store's lock: each part with
// its taken flag; the wing's model is written from it after the unlock.
struct WingMessages::CellTake {
    // Set on each Take(), whatever the flags say.
    std::int32_t kind = 0;
    // The cell's own changed flag: it makes the fields that Take() looks at for this kind count as
    // changed.
    bool redraw = false;
    // These tell what the last Take() took. A value further down is current only when its flag is
    // set, because Take() resets the flags but leaves older values in place.
    bool title = false;
    bool cue[4] = {};
    bool graph = false;
    bool chase = false;
    bool priority = false;
    bool options = false;
    bool sceneText[2] = {};
    bool control = false;
    bool templateMark = false;
    bool heldOver = false;

    std::uint8_t faderLocked = 0;
    std::int32_t faderPos = 0;
    std::int32_t level = 0;
    std::uint8_t showChase = 0;
    std::int32_t priorityValue = 0;
    std::uint32_t optionFlags = 0;
    // The low 16 bits of the cell's control details.
    std::uint16_t controlTask = 0;
    std::uint8_t templateValue = 0;
    std::uint8_t heldOverValue = 0;

    wchar_t number[64] = {};
    wchar_t name[64] = {};
    // The cue number goes left and the cue name right; refresh_wing() joins them into one line.
    wchar_t cueLeft[4][64] = {};
    wchar_t cueRight[4][64] = {};
    wchar_t chaseText[64] = {};
    wchar_t scene[2][64] = {};

    // Takes what is flagged (everything under redraw) and clears its flags.
    void Take(pbs_cell& cell);

private:
    // Reads a flag and clears it in one step, so a change is taken once. It must run for each
    // field of a group even if another has already decided the matter, or that field's flag would
    // stay set.
    static bool Taken(std::uint8_t& changed, bool redraw)
    {
        bool const taken = changed || redraw;
        changed = 0;
        return taken;
    }
    static void Copy(wchar_t (&to)[64], pbs_text const& from)
    {
        // Copies 63 characters whatever they are and ends the text itself, so a stored text
        // without a terminator does no harm.
        std::wmemcpy(to, from.text, 63);
        to[63] = 0;
    }
    void TakeGraph(pbs_cell& cell);
    void TakeOptions(pbs_flagged<std::uint32_t>& options, pbs_flagged<std::uint32_t>& priority);
};

// Must run with the store's lock held, as it reads the shared cell and clears its flags. It only
// copies; comparing and formatting wait until the lock is released.
void WingMessages::CellTake::Take(pbs_cell& cell)
{
    kind = cell.kind;
    redraw = cell.changed != 0;
    // The same objects serve each refresh, so the flags of the last pass have to go first.
    title = cue[0] = cue[1] = cue[2] = cue[3] = graph = chase = priority = options = false;
    sceneText[0] = sceneText[1] = control = templateMark = heldOver = false;

    // Evaluated before the || below, which would otherwise skip it and leave the name's flag set.
    // Number and name are copied together because the title is built from both.
    bool const nameChanged = Taken(cell.name.changed, redraw);
    if (Taken(cell.number.changed, redraw) || nameChanged) {
        title = true;
        Copy(number, cell.number);
        Copy(name, cell.name);
    }
    // Only the body that belongs to the kind is read. The flags of a cue or a scene text mean
    // nothing for another kind.
    switch (kind) {
    case PbsCuelist: {
        pbs_cuelist_body& body = cell.body.cuelist;
        for (unsigned int j = 0; j < 4; ++j) {
            // The same order again: the name's flag is cleared first, then the number's, and
            // either one takes the whole line.
            bool const right = Taken(body.cueName[j].changed, redraw);
            if (Taken(body.cueNumber[j].changed, redraw) || right) {
                cue[j] = true;
                Copy(cueLeft[j], body.cueNumber[j]);
                Copy(cueRight[j], body.cueName[j]);
            }
        }
        TakeGraph(cell);
        // The rate is copied even when the chase is off, so that refresh_wing() can decide between
        // the text and an empty one.
        bool const rate = Taken(body.chaseRate.changed, redraw);
        if (Taken(body.chase.changed, redraw) || rate) {
            chase = true;
            showChase = body.chase.value;
            Copy(chaseText, body.chaseRate);
        }
        TakeOptions(body.options, body.priority);
        break;
    }
    case PbsScene: {
        pbs_scene_body& body = cell.body.scene;
        // Assigns and tests in one step: the text is copied only if it was flagged or the cell is
        // redrawn.
        if ((sceneText[0] = Taken(body.current.changed, redraw)))
            Copy(scene[0], body.current);
        if ((sceneText[1] = Taken(body.next.changed, redraw)))
            Copy(scene[1], body.next);
        TakeGraph(cell);
        TakeOptions(body.options, body.priority);
        break;
    }
    case PbsGrandMaster:
    case PbsGroup:
    case PbsBatch:
        TakeGraph(cell);
        break;
    // An empty or unknown kind leaves its fader flags set, so the faders are taken when the cell
    // becomes a kind with a graph.
    default:
        break;
    }
    // The control details and the two marks are taken for any kind, also for an empty cell.
    if ((control = Taken(cell.controlDetails.changed, redraw)))
        controlTask = static_cast<std::uint16_t>(cell.controlDetails.value);
    if ((templateMark = Taken(cell.fromTemplate.changed, redraw)))
        templateValue = cell.fromTemplate.value;
    if ((heldOver = Taken(cell.heldOver.changed, redraw)))
        heldOverValue = cell.heldOver.value;
    // redraw was read at the start, so the fields above have already had the use of this flag.
    cell.changed = 0;
}

// All three flags are read and cleared before the values are copied. One change takes lock,
// position and level together, as the graph is compared as a whole.
void WingMessages::CellTake::TakeGraph(pbs_cell& cell)
{
    bool const locked = Taken(cell.faderLocked.changed, redraw);
    bool const position = Taken(cell.surfaceFader.changed, redraw);
    if (Taken(cell.playbackFader.changed, redraw) || locked || position) {
        graph = true;
        faderLocked = cell.faderLocked.value;
        faderPos = cell.surfaceFader.value;
        level = cell.playbackFader.value;
    }
}

// The parameters are named apart from the members options and priority, which are set here and
// would otherwise be hidden.
void WingMessages::CellTake::TakeOptions(pbs_flagged<std::uint32_t>& flags, pbs_flagged<std::uint32_t>& prio)
{
    if ((priority = Taken(prio.changed, redraw)))
        priorityValue = static_cast<std::int32_t>(prio.value);
    if ((options = Taken(flags.changed, redraw)))
        optionFlags = flags.value;
}

// The one object of the program, built and initialised once even if two threads ask together.
// Nothing that init() calls may come back to Get(), since entering a static's initialisation again
// from within is undefined.
WingMessages& WingMessages::Get()
{
    static WingMessages messages(Hardware::WingMapper::Get());
    static bool const initialised = [] {
        messages.init();
        OS_LOG(WingMessagesLogContext(), Os::Log::Information, "WingMessages initialized.");
        return true;
    }();
    (void)initialised;
    return messages;
}

// Kept apart from Get(), so that the object can be asked for before the mapper is connected.
void WingMessages::Begin()
{
    Get().Start();
}

// Leaves the wings dark. As it goes through Get(), a call without Begin() first builds and
// initialises the object.
void WingMessages::End()
{
    Get().blank_wings();
}

// The forty takes, ten cells for each of four sections, are allocated once here. Each holds
// thirteen texts of 64 characters, too much to set up anew on each timer tick.
WingMessages::WingMessages(Hardware::WingMapper& mapper) : m_mapper(mapper), m_take(new CellTake[Sections * 10])
{
    setObjectName("pb::WingMessages");
}

// The application may already be gone when the static object is destroyed, so it is asked for
// again and not remembered.
WingMessages::~WingMessages()
{
    if (m_filterInstalled)
        if (GutConsoleApplication* application = GutConsoleApplication::Get())
            application->RemoveMessageFilter(this);
}

// Does its work in the Launcher application only. In another one, or with none, no filter is
// installed and no assignment is loaded.
void WingMessages::init()
{
    GutApplication const* application = GutApplication::Get();
    if (!application || application->GetId() != Launcher)
        return;
    if (GutConsoleApplication* console = GutConsoleApplication::Get()) {
        console->InstallMessageFilter(this);
        // Tells the destructor that there is a filter to remove.
        m_filterInstalled = true;
    }
    {
        // The block ends before load_assignment(), which takes this lock itself through
        // wing_changed().
        Os::WriteKey const hold(m_lock);
        m_ledStates.assign(GeneralLeds, 0);
    }
    // Comes after the LED table is sized, because each stored row passes through wing_changed(),
    // which reads it. In the program's order the mapper is not connected yet, so the LED and
    // surface signals sent here reach no one; Start() sends them again for the wings that are
    // plugged in.
    load_assignment();
}

// The text of a failed connection quotes the call as the program makes it.
#define WING_CONNECT(connection, call)                                                                                 \
    do {                                                                                                               \
        if (!(connection))                                                                                             \
            _FatalError("Verify: '" call "' is FALSE", __LINE__, GUT_SOURCE_FILE);                                     \
    } while (0)

// To be called once, after init(). Qt keeps a second connect of the same pair as a second
// connection, so another call would make each event run twice. A connection that fails is fatal.
void WingMessages::Start()
{
    using Hardware::WingMapper;
    WingMapper* const mapper = &m_mapper;
    // Direct connections run these slots on the thread that emits the signal, not on the message
    // loop's. So the slots lock the tables, and m_grabbed is atomic.
    WING_CONNECT(connect(mapper, &WingMapper::wing_change, this, &WingMessages::wing_changed, Qt::DirectConnection),
                 "connect( &Hardware::WingMapper::Get(), SIGNAL( wing_change( Hardware::WidgetKey, bool ) ), &Get(), "
                 "SLOT( wing_changed( Hardware::WidgetKey, bool ) ), Qt::DirectConnection )");
    WING_CONNECT(connect(mapper, &WingMapper::button_press, this, &WingMessages::button_pressed, Qt::DirectConnection),
                 "connect( &Hardware::WingMapper::Get(), SIGNAL( button_press( Hardware::WidgetKey, unsigned short, "
                 "unsigned short, bool ) ), &Get(), SLOT( button_pressed( Hardware::WidgetKey, unsigned short, "
                 "unsigned short, bool ) ), Qt::DirectConnection )");
    WING_CONNECT(
        connect(mapper, &WingMapper::fader_move, this, &WingMessages::fader_moved, Qt::DirectConnection),
        "connect( &Hardware::WingMapper::Get(), SIGNAL( fader_move( Hardware::WidgetKey, unsigned short, int "
        ") ), &Get(), SLOT( fader_moved( Hardware::WidgetKey, unsigned short, int ) ), Qt::DirectConnection )");
    WING_CONNECT(connect(mapper, &WingMapper::encoder_move, this, &WingMessages::encoder_moved, Qt::DirectConnection),
                 "connect( &Hardware::WingMapper::Get(), SIGNAL( encoder_move( Hardware::WidgetKey, unsigned short, "
                 "int ) ), &Get(), SLOT( encoder_moved( Hardware::WidgetKey, unsigned short, int ) ), "
                 "Qt::DirectConnection )");
    WING_CONNECT(
        connect(mapper, &WingMapper::trackball_move, this, &WingMessages::trackball_moved, Qt::DirectConnection),
        "connect( &Hardware::WingMapper::Get(), SIGNAL( trackball_move( Hardware::WidgetKey, int, int, int ) "
        "), &Get(), SLOT( trackball_moved( Hardware::WidgetKey, int, int, int ) ), Qt::DirectConnection )");
    WING_CONNECT(
        connect(mapper, &WingMapper::xwing_config, this, &WingMessages::store_xwing_config, Qt::DirectConnection),
        "connect( &Hardware::WingMapper::Get(), SIGNAL( xwing_config( Hardware::WidgetKey, "
        "QVX_XWING_CONFIGURATION & ) ), &Get(), SLOT( store_xwing_config( Hardware::WidgetKey, "
        "QVX_XWING_CONFIGURATION & ) ), Qt::DirectConnection )");
    // The signals to the mapper are direct as well: its slot has run when emit returns. For that
    // reason this file emits with m_lock released.
    WING_CONNECT(connect(this, &WingMessages::set_led, mapper, &WingMapper::set_led, Qt::DirectConnection),
                 "connect( &Get(), SIGNAL( set_led( Hardware::WidgetKey, unsigned short, unsigned short, "
                 "Hardware::UmWing::LedState ) ), &Hardware::WingMapper::Get(), SLOT( set_led( Hardware::WidgetKey, "
                 "unsigned short, unsigned short, Hardware::UmWing::LedState ) ), Qt::DirectConnection )");
    WING_CONNECT(connect(this, &WingMessages::set_led_all, mapper, &WingMapper::set_led_all, Qt::DirectConnection),
                 "connect( &Get(), SIGNAL( set_led_all( Hardware::WidgetKey, Hardware::UmWing::LedState ) ), "
                 "&Hardware::WingMapper::Get(), SLOT( set_led_all( Hardware::WidgetKey, Hardware::UmWing::LedState ) "
                 "), Qt::DirectConnection )");
    WING_CONNECT(
        connect(this, &WingMessages::set_led_section, mapper, &WingMapper::set_led_section, Qt::DirectConnection),
        "connect( &Get(), SIGNAL( set_led_section( Hardware::WidgetKey, int, Hardware::UmWing::LedState ) ), "
        "&Hardware::WingMapper::Get(), SLOT( set_led_section( Hardware::WidgetKey, int, "
        "Hardware::UmWing::LedState ) ), Qt::DirectConnection )");
    WING_CONNECT(
        connect(this, &WingMessages::xwing_surface, mapper, &WingMapper::set_xwing_surface, Qt::DirectConnection),
        "connect( &Get(), SIGNAL( xwing_surface( Hardware::WidgetKey, unsigned char, unsigned char ) ), "
        "&Hardware::WingMapper::Get(), SLOT( set_xwing_surface( Hardware::WidgetKey, unsigned char, "
        "unsigned char ) ), Qt::DirectConnection )");
    WING_CONNECT(connect(this, &WingMessages::clear_xwing_display, mapper, &WingMapper::clear_xwing_display,
                         Qt::DirectConnection),
                 "connect( &Get(), SIGNAL( clear_xwing_display( Hardware::WidgetKey, unsigned char ) ), "
                 "&Hardware::WingMapper::Get(), SLOT( clear_xwing_display( Hardware::WidgetKey, unsigned char ) ), "
                 "Qt::DirectConnection )");
    WING_CONNECT(connect(this, &WingMessages::refresh_state, mapper, &WingMapper::refresh_state, Qt::DirectConnection),
                 "connect( &Get(), SIGNAL( refresh_state( Hardware::WidgetKey ) ), &Hardware::WingMapper::Get(), "
                 "SLOT( refresh_state( Hardware::WidgetKey ) ), Qt::DirectConnection )");
    // Replays the wings that were plugged in before the connections were made. It has to follow
    // them, or the LED, surface and refresh signals would go nowhere. A wing that arrives
    // meanwhile may pass twice, which keeps its entry as it is.
    for (WidgetKey const key : m_mapper.connected_wings())
        wing_changed(key, true);
    // Drives xwing_refresh(): FilterMessage() compares this id with that of each timer event.
    if (GutApplication* application = GutApplication::Get())
        m_timerId = application->StartTimer(MessageMapper::GetRepeatInterval());
}

#undef WING_CONNECT

// True means the message was for the wings and is used up; false leaves it to others.
bool WingMessages::FilterMessage(Gut::Message const& message)
{
    switch (message.GetMID()) {
    case Gut::MID_TIMER_EVENT:
        // Other timers come through here too, so an event with another id is passed on.
        if (message.GetData1() != m_timerId)
            return false;
        xwing_refresh();
        return true;
    case Gut::MID_SET_WING_PLAYBACK_INDEX:
        wing_assignment_handler(message);
        return true;
    case Gut::MID_FP_LED_COMMAND:
        led_msg_handler(message);
        return true;
    case Gut::MID_WING_REQUEST:
        req_msg_handler(message);
        return true;
    case Gut::MID_CLEAR_FRONT_PANEL_LEDS:
        blank_wings();
        return true;
    case Gut::MID_SET_PLAYBACK_BAR_ID_TABLE:
        bar_table_handler(message);
        return true;
    case Gut::MID_FLY_FADER:
        fly_fader(message);
        return true;
    case Gut::MID_GRAB_WING_EVENTS:
        grab_handler(message);
        return true;
    default:
        return false;
    }
}

// How many sections a family can assign. Zero keeps a wing out of the status messages and out of
// the assignment file, even though it may have an entry in m_wings.
unsigned int WingMessages::SectionCount(unsigned int family)
{
    switch (family) {
    case PlaybackWing:
    case ExternalPlayback:
    case MirrinWing:
    case TobblePanel:
    case TamselWing:
        return 1;
    case ExtensionWing:
        return 4;
    case FennickWing:
        return 3;
    case BrannockPlayback:
    case VeldenPanel:
    case QuenbyPanel:
        // Off the console these panels count as having no section, as in QuadFits().
        return IsConsole() ? 1 : 0;
    default:
        return 0;
    }
}

// Bits 0 to 23 are the key, 24 to 27 the bar, 28 to 30 the section, and 31 is set when connected.
// Key 0x20011 with start 0x1002 on section 1 gives 0x90020011 when plugged in.
std::uint32_t WingMessages::StatusWord(WidgetKey key, std::uint16_t start, unsigned int section, bool connected)
{
    // An unassigned start of 0xFFFF comes out as bar 14, beyond the last playback bar, and can be
    // told apart by that.
    std::uint32_t const bar = ((static_cast<std::uint32_t>(start) >> 12) - 1) & 0xF;
    return (key & 0xFFFFFF) | bar << 24 | (section & 7) << 28 | (connected ? 0x80000000u : 0u);
}

// Loops that emit, post or call a wing run over this copy, so m_lock is not held meanwhile. A
// change made during such a loop shows in the next one.
WingMessages::Wings WingMessages::CopyWings() const
{
    Os::ReadKey const hold(m_lock);
    return m_wings;
}

WingMessages::Wings WingMessages::GetWings() const
{
    return CopyWings();
}

WingMessages::BarRow WingMessages::GetBarRow(unsigned int row) const
{
    Os::ReadKey const hold(m_lock);
    // A row outside the table gives a blank row.
    return row < NUM_PLAYBACK_BARS ? m_barTable[row] : BarRow();
}

// On arrival it gives a new wing an entry, then sends it the LEDs, configuration, surfaces and
// state it should show. The entry stays when the wing is unplugged, so the same wing comes back
// with its bars.
void WingMessages::wing_changed(WidgetKey k, bool ispresent)
{
    if (!ispresent) {
        // Not sent as cleared: the mapper is asked for each wing, so the others still show as
        // connected.
        send_wing_status(k, false);
        return;
    }
    unsigned int const family = FamilyOf(k);
    std::vector<LedState> leds;
    {
        Os::WriteKey const hold(m_lock);
        // A known wing keeps its entry, which may have been loaded from the file or assigned
        // before the wing was seen.
        if (m_wings.find(k) == m_wings.end()) {
            switch (family) {
            case ProgrammerWing:
            case PlaybackWing:
            case ExtensionWing:
            case ExternalPlayback:
            case MirrinWing:
            case FennickWing:
            case BrannockProgrammer:
            case TobblePanel:
            case TamselWing:
                m_wings.emplace(k, WingStartID());
                break;
            case BrannockPlayback:
            case VeldenPanel:
            case QuenbyPanel:
                // The console's own panels start on the first bar.
                if (IsConsole()) {
                    WingStartID entry;
                    entry.start[0] = StartIdOfBar(0);
                    m_wings.emplace(k, entry);
                }
                break;
            // An unknown family gets no entry but still gets the LED steps and the refresh below.
            default:
                break;
            }
        }
        // Copied under the lock and sent after it, as emitting runs the mapper's code.
        leds = m_ledStates;
    }
    // Dark first, then the general LEDs, with 0xFFFF in place of a master. LEDs that belong to a
    // master are not remembered here, so they stay dark until the next LED message.
    emit set_led_all(k, 0);
    for (std::size_t i = 0; i < leds.size(); ++i)
        emit set_led(k, static_cast<unsigned short>(i), 0xFFFF, leds[i]);
    if (family == ExtensionWing) {
        load_xwing_config(k);
        // Goes over all extension wings, not just this one, and sends their surfaces again.
        handle_playback_bar();
    }
    emit refresh_state(k);
    send_wing_status(k, false);
}

// Used for the rows of the assignment file, whose wings may not be plugged in.
void WingMessages::check_assignment(WidgetKey k, int startId, unsigned int section)
{
    // Called to make sure there is an entry, and before the lock below, which it takes itself. A
    // console panel is first put on bar 0 by it, then moved to the stored bar.
    wing_changed(k, true);
    Os::WriteKey const hold(m_lock);
    auto const entry = m_wings.find(k);
    // A family without an entry, or a section outside the table, is passed over.
    if (entry != m_wings.end() && section < Sections)
        entry->second.start[section] = static_cast<std::uint16_t>(startId);
}

// Takes the bar with this start id off the first section that has it. When no section has it,
// nothing is sent.
void WingMessages::invalidate_assignment(int startId)
{
    bool found = false;
    WidgetKey key = 0;
    unsigned int section = 0;
    {
        // Finding and clearing happen under one lock. Key and section are noted, so that the
        // signals can follow after it.
        Os::WriteKey const hold(m_lock);
        for (auto& [k, entry] : m_wings) {
            for (unsigned int s = 0; s < Sections && !found; ++s)
                if (entry.start[s] == startId) {
                    entry.start[s] = Unassigned;
                    found = true;
                    key = k;
                    section = s;
                }
            if (found)
                break;
        }
    }
    if (!found)
        return;
    // Sent as cleared: the words of all wings go out with the connected bit off, until a later
    // status sets it again.
    send_wing_status(key, true);
    emit set_led_section(key, static_cast<int>(section), 0);
    if (FamilyOf(key) == ExtensionWing)
        emit clear_xwing_display(key, static_cast<unsigned char>(section));
}

// The first data word is the widget key, the second has the section above the bar: 0x30005 is
// section 3, bar 5. The bar is first taken from where it was, then given to the new section.
// Serial 0 names no wing, so the bar is only freed.
void WingMessages::wing_assignment_handler(Gut::Message const& message)
{
    std::uint32_t const data1 = message.GetData1();
    std::uint32_t const data2 = message.GetData2();
    unsigned int const bar = data2 & 0xFFFF;
    unsigned int const serial = data1 & 0xFFFF;
    // Checked before anything is changed: a wrong bar leaves the table and the file as they were.
    if (bar >= NUM_PLAYBACK_BARS) {
        OS_LOG(WingMessagesLogContext(), Os::Log::Error,
               "GetWingPlaybackIndex() >= NUM_PLAYBACK_BARS for serial: " << serial);
        return;
    }
    std::uint16_t const startId = StartIdOfBar(bar);
    invalidate_assignment(startId);
    if (serial != 0) {
        WidgetKey const key = data1 & 0xFFFFFF;
        unsigned int const field = data2 >> 16;
        // Sections are 0 to 3, so a set bit 2 is refused. What passes and is masked with 7 is
        // therefore within the start array.
        if (field & 4) {
            OS_LOG(WingMessagesLogContext(), Os::Log::Error, "Invalid section for wing at serial: " << serial);
        } else {
            Os::WriteKey const hold(m_lock);
            // A wing not seen yet keeps the bar for when it comes.
            m_wings[key].start[field & 7] = startId;
        }
        send_wing_status(key, false);
    }
    // Also written when the bar was only freed, so that it is still free after a restart.
    save_assignment();
    // The surfaces come last, as they are worked out from the new start ids.
    handle_playback_bar();
}

// The key is not used, since a status covers every wing that has sections. Desktop gets it first,
// with handler id 0, then each registered handler.
void WingMessages::send_wing_status(WidgetKey /*k*/, bool cleared)
{
    post_status(WingHandler(Desktop, 0), cleared);
    // Held while post_status() takes m_lock, so the order is m_handlersLock, then m_lock. Code
    // that holds m_lock must not come here.
    Os::ReadKey const hold(m_handlersLock);
    for (WingHandler const& handler : m_handlers)
        post_status(handler, cleared);
}

// Posts one message per section of each known wing, plugged in or not, so an unplugged wing is
// still listed with its bars.
void WingMessages::post_status(WingHandler const& handler, bool cleared)
{
    Wings const wings = CopyWings();
    for (auto const& [key, entry] : wings) {
        unsigned int const sections = SectionCount(FamilyOf(key));
        if (sections == 0)
            continue;
        // cleared overrides the mapper's answer and marks the wing as not connected.
        bool const connected = !cleared && m_mapper.is_wing_connected(key);
        for (unsigned int s = 0; s < sections; ++s) {
            std::uint32_t const word = StatusWord(key, entry.start[s], s, connected);
            // Handler id 0 gets the plain status message; another id gets a targetted one that
            // carries the id.
            Gut::Message const status = handler.handlerId == 0
                                            ? Gut::Message(Gut::MID_WING_STATUS, StatusKind, word)
                                            : Gut::TargettedMessage(handler.handlerId, StatusKind, word);
            Os::Post(status, static_cast<SystemObjectID>(handler.sysObject));
        }
    }
    OS_LOG(WingMessagesLogContext(), Os::Log::Debug, "Wing status sent to " << handler.sysObject);
}

// The top four bits of the first word are the kind and the low 27 bits the system object; the
// second word is the handler id. Kind 1 registers for updates and is answered at once, kind 2
// cancels without an answer, and other kinds get one answer. So 0x10000014 registers system object
// 20.
void WingMessages::req_msg_handler(Gut::Message const& message)
{
    std::uint32_t const sys = message.GetData1() & 0x7FFFFFF;
    std::uint32_t const kind = message.GetData1() >> 28;
    std::uint32_t const handlerId = message.GetData2();
    // A targetted answer carries the id in 16 bits.
    if (handlerId > 0xFFFF) {
        OS_LOG(WingMessagesLogContext(), Os::Log::Error,
               "Wing request with invalid handler id " << handlerId << " from " << sys);
        return;
    }
    WingHandler const requester(sys, handlerId);
    if (kind == 2) {
        Os::WriteKey const hold(m_handlersLock);
        // Removes one entry. A requester that registered twice gets each status twice and has to
        // cancel twice.
        auto const found = std::find_if(m_handlers.begin(), m_handlers.end(), [&](WingHandler const& h) {
            return h.sysObject == sys && h.handlerId == handlerId;
        });
        if (found == m_handlers.end()) {
            OS_LOG(WingMessagesLogContext(), Os::Log::Debug, "Wing update record not found for " << sys);
        } else {
            m_handlers.erase(found);
            OS_LOG(WingMessagesLogContext(), Os::Log::Debug, "Wing updates cancelled from " << sys);
        }
        return;
    }
    if (kind == 1) {
        // Released at the end of this block, so the answer is posted without it.
        Os::WriteKey const hold(m_handlersLock);
        m_handlers.push_back(requester);
        OS_LOG(WingMessagesLogContext(), Os::Log::Debug, "Wing update requests from " << sys);
    }
    post_status(requester, false);
}

// Turns a wing's button into a key with a playback instance. p is the key code; m is 0xFFFF for a
// key outside the bars, 0 for a key of no single master, else the master's number on the wing,
// counted from 1.
void WingMessages::button_pressed(WidgetKey k, unsigned short p, unsigned short m, bool ispress)
{
    // While grabbed, presses and releases are both dropped; grab_handler() lets go of the keys
    // held before.
    if (m_grabbed.load())
        return;
    if (m == 0xFFFF) {
        MessageMapper::MapKey(p, 0xFFFF, ispress, true);
        return;
    }
    unsigned int const family = FamilyOf(k);
    unsigned int section = 0;
    unsigned int number = m;
    if (m != 0 && (family == ExtensionWing || family == FennickWing)) {
        // Ten masters to a section, counted from 1: m = 11 gives section 1, number 1, and m = 20
        // gives section 1, number 10.
        section = (m - 1u) / 10;
        number = (m - 1u) % 10 + 1;
    }
    // Stays so for an unknown wing, a section outside the table or one without a bar, and the key
    // is then dropped.
    std::uint16_t start = Unassigned;
    {
        Os::ReadKey const hold(m_lock);
        auto const entry = m_wings.find(k);
        if (entry != m_wings.end() && section < Sections)
            start = entry->second.start[section];
    }
    if (start == Unassigned)
        return;
    // On bar 0, whose start is 0x1002, number 10 gives instance 0x100B. With m = 0 the instance is
    // 0, but section 0 must still have a bar.
    MessageMapper::MapKey(p, m == 0 ? 0 : start + number - 1, ispress, true);
}

// Sets the controller of the master under the fader and tells Desktop the new value.
void WingMessages::fader_moved(WidgetKey k, unsigned short i, int v)
{
    unsigned int section = 0;
    unsigned int fader = i;
    if (FamilyOf(k) == ExtensionWing) {
        // Faders count from 0, unlike the buttons: 13 is section 1, fader 3, which on bar 0 is id
        // 0x1005.
        section = i / 10u;
        fader = i % 10u;
    }
    std::uint16_t start = Unassigned;
    {
        Os::ReadKey const hold(m_lock);
        auto const entry = m_wings.find(k);
        if (entry != m_wings.end() && section < Sections)
            start = entry->second.start[section];
    }
    if (start == Unassigned)
        return;
    unsigned int const id = start + fader;
    unsigned int const value = static_cast<unsigned int>(v);
    // While grabbed, the move goes to UnlockFader() with the same id and value. The controller is
    // not set and Desktop gets no message.
    if (m_grabbed.load()) {
        CController::UnlockFader(CControllerFader, id, value);
        return;
    }
    CController::SetValue(CControllerFader, id, value);
    Os::Post(Gut::MID_SET_FP_GUI_FADERS, id, value, Desktop);
}

void WingMessages::encoder_moved(WidgetKey /*k*/, unsigned short i, int v)
{
    if (m_grabbed.load())
        return;
    // Each move passes through the shared filter, but only encoder 9 uses the result here, for the
    // rate wheel. A result of 0 means there is nothing to pass on.
    int const r = WheelMapper::WheelNoiseFilter::Instance().Handle(i, v);
    if (r != 0 && i == 9)
        CController::SetValue(CControllerRateWheel, 0, static_cast<unsigned int>(r));
}

void WingMessages::trackball_moved(WidgetKey /*k*/, int dx, int dy, int dz)
{
    if (m_grabbed.load())
        return;
    // The three axes go through the filter as wheels 1, 2 and 3. The second and third turn the
    // other way, so dy = 5 arrives as -5, and an axis that did not move is left out.
    WheelMapper::WheelNoiseFilter& filter = WheelMapper::WheelNoiseFilter::Instance();
    if (dx != 0)
        filter.Handle(1, dx);
    if (dy != 0)
        filter.Handle(2, -dy);
    if (dz != 0)
        filter.Handle(3, -dz);
}

// Moves the motor fader of a master: the first word has the master's id in its low 16 bits, the
// second the value. The first wing whose bar contains the id takes it. If none does, the
// controller is not set either.
void WingMessages::fly_fader(Gut::Message const& message)
{
    unsigned int const id = message.GetData1() & 0xFFFF;
    std::uint32_t const value = message.GetData2();
    for (auto const& [key, entry] : CopyWings()) {
        unsigned int const family = FamilyOf(key);
        if (family != ExternalPlayback && family != BrannockPlayback)
            continue;
        // Empty when there is no wing for the key or when it is of another class; the entry is
        // then passed over.
        auto const wing = std::dynamic_pointer_cast<Hardware::UmZubNextWing>(m_mapper.get_wing(key));
        if (!wing)
            continue;
        unsigned int const start = entry.start[0];
        // Testing id < start first also keeps id - start below from wrapping. With start 0x1002,
        // id 0x1005 is fader 3.
        if (start == Unassigned || id < start ||
            id >= start + static_cast<unsigned int>(wing->GetWingMetric(Hardware::UmWing::MastersPerSection)))
            continue;
        // The controller comes first, and the motor moves only if it accepts the value. The wing
        // gets the low eight bits.
        if (CController::SetValueSilent(CControllerFader, id, value))
            wing->SetFader(static_cast<unsigned short>(id - start), static_cast<unsigned char>(value & 0xFF));
        return;
    }
}

// Each word is one command: the LED in bits 0 to 11, the master in bits 12 to 27 and the state in
// the top four. So 0x21002005 sets LED 5 of master 0x1002 to state 2.
void WingMessages::led_msg_handler(Gut::Message const& message)
{
    auto const handle = [this](std::uint32_t word) {
        handle_led(static_cast<unsigned short>(word & 0xFFF), static_cast<unsigned short>((word >> 12) & 0xFFFF),
                   static_cast<LedState>(word >> 28));
    };
    handle(message.GetData1());
    // Zero means there is no second command, so LED 0 with master 0 and state 0 can be sent in the
    // first word only.
    if (message.GetData2() != 0)
        handle(message.GetData2());
}

// A master of 0 or 0xFFFF means a general LED, which goes to every known wing and is remembered.
// Another master goes to the wings whose bar contains it and is not remembered.
void WingMessages::handle_led(unsigned short ledId, unsigned short masterId, LedState state)
{
    if (masterId != 0 && masterId != 0xFFFF) {
        for (auto const& [key, entry] : CopyWings()) {
            unsigned int const family = FamilyOf(key);
            if (family == ExtensionWing || family == FennickWing) {
                for (unsigned int s = 0; s < Sections; ++s) {
                    unsigned int const c = entry.start[s];
                    if (c != Unassigned && c <= masterId && masterId <= c + 9) {
                        // The reverse of button_pressed(): master 0x1004 on section 1 with start
                        // 0x1002 is number 13. The first section found ends the search.
                        emit set_led(key, ledId, static_cast<unsigned short>(masterId - c + 1 + 10 * s), state);
                        return;
                    }
                }
                continue;
            }
            unsigned int const c = entry.start[0];
            // This family's range is eleven masters where the others have ten. Unlike above, the
            // loop goes on, so other wings showing the master are set too.
            unsigned int const last = c + (family == BrannockPlayback ? 10 : 9);
            if (c != Unassigned && c <= masterId && masterId <= last)
                emit set_led(key, ledId, static_cast<unsigned short>(masterId - c + 1), state);
        }
        return;
    }
    if (ledId >= GeneralLeds)
        return;
    {
        Os::WriteKey const hold(m_lock);
        // init() may have returned before sizing the table, so it is grown here before the write.
        if (m_ledStates.size() < GeneralLeds)
            m_ledStates.resize(GeneralLeds, 0);
        // Kept for wings that are plugged in later, which get it from wing_changed().
        m_ledStates[ledId] = state;
    }
    for (auto const& [key, entry] : CopyWings())
        emit set_led(key, ledId, 0xFFFF, state);
}

// Darkens the wings only. m_ledStates keeps its values, which wing_changed() sends to a wing that
// arrives later.
void WingMessages::blank_wings()
{
    for (auto const& [key, entry] : CopyWings())
        emit set_led_all(key, 0);
}

void WingMessages::grab_handler(Gut::Message const& message)
{
    bool const grab = message.GetData1() != 0;
    // Set before the held keys are cleared, so that new presses are already dropped by then.
    // Releases are dropped as well, so without the clearing a key held down at this moment would
    // stay held.
    m_grabbed.store(grab);
    if (grab)
        MessageMapper::ClearHeldKeys();
    // Called for the release as well, with false.
    CController::LockConsole(grab);
}

// Writes the table as one row per bar. When two sections hold the same bar, the later one in the
// table's order has the row.
void WingMessages::save_assignment()
{
    Comm::ConstObjectRef<PlaybackBarWingAssignmentConfig> const stored = ReadAssignment();
    // A copy of our own to change: the stored object may be shared.
    auto* config = stored ? new PlaybackBarWingAssignmentConfig(*stored) : new PlaybackBarWingAssignmentConfig;
    // Holds the new object from here on, so it is released however the function ends.
    Comm::ObjectRef<Comm::Object> const written(config);
    PlaybackBarWingAssignmentVector& rows = config->playbackBarAssignment;
    // Starts from blank rows, so that a bar which no section has any more loses its old row.
    rows.clear();
    for (unsigned int i = 0; i < NUM_PLAYBACK_BARS; ++i)
        rows.push_back(PlaybackBarWingAssignmentElement());
    // Every known wing keeps its bars, plugged in or not, so that a wing
    // unplugged while another bar is assigned has them after a restart.
    for (auto const& [key, entry] : CopyWings()) {
        unsigned int const family = FamilyOf(key);
        unsigned int const sections = SectionCount(family);
        for (unsigned int s = 0; s < sections; ++s) {
            // Start 0x3002 gives bar 2. An unassigned 0xFFFF gives 14, which the range check below
            // leaves out.
            int const bar = (entry.start[s] >> 12) - 1;
            if (bar >= 0 && bar < static_cast<int>(NUM_PLAYBACK_BARS))
                rows[static_cast<unsigned int>(bar)] = {family, key & 0xFFFF, s};
        }
    }
    // A failed write is only logged: the assignment stays in force in memory.
    if (!Comm::ObjectFile::WriteObject(written, AssignmentPath(), nullptr, false, Comm::ObjectFile::CurrentFileVersion,
                                       throw_off, true))
        OS_LOG(WingMessagesLogContext(), Os::Log::Error, "Wing assignment not written to " << AssignmentPath().c_str());
}

// Puts each stored bar back on its wing and section. A missing or unreadable file is no error and
// leaves the bars unassigned.
void WingMessages::load_assignment()
{
    Comm::ConstObjectRef<PlaybackBarWingAssignmentConfig> const config = ReadAssignment();
    if (!config) {
        OS_LOG(WingMessagesLogContext(), Os::Log::Information, "No wing assignment file to load");
        return;
    }
    PlaybackBarWingAssignmentVector const& rows = config->playbackBarAssignment;
    // The file may hold fewer rows than there are bars, or more; rows past the last bar are
    // ignored.
    unsigned int const count = std::min<unsigned int>(rows.size(), NUM_PLAYBACK_BARS);
    for (unsigned int i = 0; i < count; ++i) {
        PlaybackBarWingAssignmentElement const& row = rows[i];
        OS_LOG(WingMessagesLogContext(), Os::Log::Debug,
               " Playback from file: " << row.serialNumber << " " << row.wingType);
        // Builds the widget key again from what save_assignment() split: family 2 and serial 17
        // give 0x20011.
        WidgetKey const key = (row.wingType & 0xFF) << 16 | (row.serialNumber & 0xFFFF);
        // A row whose section its family does not have is skipped, and its bar stays free.
        if (QuadFits(row.wingType & 0xFF, row.xWingQuad))
            check_assignment(key, StartIdOfBar(i), row.xWingQuad);
    }
}

// One message fills one row: the first word is the start id of the bar, the second has the row
// above the number of its first cell. A row outside the table changes nothing.
void WingMessages::bar_table_handler(Gut::Message const& message)
{
    unsigned int const row = message.GetData2() >> 16;
    if (row >= NUM_PLAYBACK_BARS)
        return;
    {
        Os::WriteKey const hold(m_lock);
        m_barTable[row] = {message.GetData2() & 0xFFFF, message.GetData1()};
    }
    // With the last row in, the store is attached if it is not there yet. xwing_refresh() asks for
    // it on each tick, so nothing has to be passed on.
    if (row == NUM_PLAYBACK_BARS - 1 && !PlayBackBarMan::Get())
        PlayBackBarMan::Create(false);
    // Called after the lock's block, because it takes the same lock.
    handle_playback_bar();
}

// Finds, for each assigned section of the extension wings, the table row that has its start id.
// The row's number is the surface to show and its first cell is where refresh_wing() reads. It has
// to run after a change of the assignments or of the table.
void WingMessages::handle_playback_bar()
{
    // Collected under the lock and emitted after it, since emitting runs the mapper's code.
    std::vector<EmitData> notes;
    {
        Os::WriteKey const hold(m_lock);
        for (auto& [key, entry] : m_wings) {
            if (FamilyOf(key) != ExtensionWing)
                continue;
            for (unsigned int s = 0; s < Sections; ++s) {
                // A section without a bar gets no surface here. Its first cell may be an old one,
                // so refresh_wing() looks at the start id too.
                if (entry.start[s] == Unassigned)
                    continue;
                // Stays so when no row matches, which sends surface 255 and stops the refresh of
                // the section.
                entry.firstCell[s] = Unassigned;
                unsigned char row = 255;
                // The first matching row ends the search.
                for (unsigned int r = 0; r < NUM_PLAYBACK_BARS && row == 255; ++r)
                    if (m_barTable[r].masterId == entry.start[s]) {
                        entry.firstCell[s] = static_cast<std::uint16_t>(m_barTable[r].firstCell);
                        row = static_cast<unsigned char>(r);
                    }
                notes.push_back({key, static_cast<unsigned char>(s), row});
            }
        }
    }
    for (EmitData const& note : notes)
        emit xwing_surface(note.key, note.section, note.row);
}

// Runs on each tick of our timer and writes a wing only if something visible on it changed.
void WingMessages::xwing_refresh()
{
    // Asked before the store's lock: the store's own lock comes first.
    PlayBackBarMan* const store = PlayBackBarMan::Get();
    if (!store)
        return;
    for (auto const& [key, entry] : CopyWings()) {
        if (FamilyOf(key) != ExtensionWing)
            continue;
        // A wing that is not there or is of another class is passed over before its cells are
        // taken, so their flags wait for it.
        auto const wing = std::dynamic_pointer_cast<Hardware::ExpansionWing>(m_mapper.get_wing(key));
        if (wing && refresh_wing(*store, *wing, entry))
            wing->WriteCells();
    }
}

// Works in two passes: it copies the flagged fields of the shown cells under the store's lock,
// then compares them with the wing's model and updates it. Returns whether a change is worth a
// write.
bool WingMessages::refresh_wing(PlayBackBarMan& store, Hardware::ExpansionWing& wing, WingStartID const& entry)
{
    bool shown[Sections] = {};
    // Held only to take the flagged fields of the forty cells; the store's
    // writer in the other program waits on it.
    PlayBackBarMan::Lock();
    for (unsigned int s = 0; s < Sections; ++s) {
        // The limit keeps the first cell plus nine within the store, and also leaves out a first
        // cell of 0xFFFF. The result is kept for the second pass, because a take of a section not
        // shown is an old one.
        shown[s] = entry.start[s] != Unassigned && entry.firstCell[s] <= LastFirstCell;
        if (shown[s])
            for (unsigned int i = 0; i < 10; ++i)
                m_take[s * 10 + i].Take(store.Cell(entry.firstCell[s] + i));
    }
    PlayBackBarMan::Unlock();
    // Joined with |= throughout: its right side is evaluated each time, where || would skip the
    // update of a field once something had changed.
    bool dirty = false;
    std::wstring line;
    for (unsigned int s = 0; s < Sections; ++s) {
        if (!shown[s])
            continue;
        for (unsigned int i = 0; i < 10; ++i) {
            CellTake const& t = m_take[s * 10 + i];
            // The kind goes out with the title, so a new kind reaches the wing when the number,
            // the name or the whole cell is flagged.
            if (t.title) {
                dirty |= Change(wing.m_cellType[s][i], static_cast<std::uint32_t>(t.kind));
                line.clear();
                // Number 3 and name Wash give "3 Wash". Without a number there is no space, and
                // without a name the space stays. Kinds outside the range get an empty title, so
                // the range relies on the order of the kinds.
                if (t.kind == PbsGrandMaster) {
                    line = L"Grand Master";
                } else if (t.kind >= PbsCuelist && t.kind <= PbsBatch) {
                    line = TextOf(t.number);
                    if (!line.empty())
                        line += L' ';
                    line += TextOf(t.name);
                }
                dirty |= ChangeText(wing.m_cellTitle[s][i], line);
            }
            for (unsigned int j = 0; j < 4; ++j)
                if (t.cue[j]) {
                    // Cue 1 named Go gives "1: Go". Without a number there is no colon, and
                    // without a name the colon stays.
                    line = TextOf(t.cueLeft[j]);
                    if (!line.empty())
                        line += L": ";
                    line += TextOf(t.cueRight[j]);
                    dirty |= ChangeText(wing.m_cellText[s][i][j], line);
                }
            // A scene uses the first two of the lines that a cuelist uses for its cues. Take()
            // fills one or the other by kind, so they do not overwrite each other.
            for (unsigned int j = 0; j < 2; ++j)
                if (t.sceneText[j])
                    dirty |= ChangeText(wing.m_cellText[s][i][j], TextOf(t.scene[j]));
            // A scene has nothing for the last two lines, so a redraw empties what a cuelist may
            // have left there.
            if (t.kind == PbsScene && t.redraw) {
                dirty |= ChangeText(wing.m_cellText[s][i][2], L"");
                dirty |= ChangeText(wing.m_cellText[s][i][3], L"");
            }
            if (t.graph) {
                dirty |= Change(wing.m_cellGraph[s][i][0], Percent(t.faderPos));
                dirty |= Change(wing.m_cellGraph[s][i][1], Percent(t.level));
                // Turned round on purpose of the wing's model: 1 stands for a free fader and 0 for
                // a locked one.
                dirty |= Change(wing.m_cellGraph[s][i][2], static_cast<std::uint8_t>(t.faderLocked ? 0 : 1));
            }
            // Switching the chase off empties the text; the rate was copied with it, so switching
            // it on shows the current one.
            if (t.chase)
                dirty |= ChangeText(wing.m_cellChase[s][i], t.showChase ? TextOf(t.chaseText) : std::wstring_view());
            // The low byte is read as signed: -3 is stored as 0xFFFFFFFD, and its low byte 0xFD
            // gives -3 again.
            if (t.priority)
                dirty |= Change(wing.m_iconSign[s][i], static_cast<std::int8_t>(t.priorityValue & 0xFF));
            if (t.options) {
                // Bits 1, 4 and 16 of the options each drive one icon: 0x10012 sets all three.
                dirty |= Change(wing.m_iconActive[s][i], static_cast<std::uint8_t>((t.optionFlags >> 1) & 1));
                dirty |= Change(wing.m_iconMiddle[s][i], static_cast<std::uint8_t>((t.optionFlags >> 4) & 1));
                dirty |= Change(wing.m_iconMiddleAlt[s][i], static_cast<std::uint8_t>((t.optionFlags >> 16) & 1));
            }
            // The crossfader icons and the marks go out with the next write.
            if (t.control) {
                // A task other than 13 and 14 turns both icons off. The result is kept out of
                // dirty, so it causes no write by itself.
                wing.m_iconUpperAlt[s][i] = t.controlTask == 13;
                wing.m_iconUpper[s][i] = t.controlTask == 14;
            }
            if (t.templateMark)
                wing.m_markLow[s][i] = t.templateValue;
            if (t.heldOver)
                wing.m_markFlag[s][i] = t.heldOverValue;
        }
    }
    return dirty;
}

// Runs on the thread that emits the report. Each report rewrites the file, under the database's
// lock.
void WingMessages::store_xwing_config(WidgetKey k, Hardware::QVX_XWING_CONFIGURATION& cfg)
{
    Hardware::QVX_XWING_CONFIGURATION const& c = cfg;
    std::uint8_t const bytes[] = {
        c.m_enable,    c.m_contrastLowerLeft, c.m_contrastLowerRight, c.m_contrastUpperLeft, c.m_contrastUpperRight,
        c.m_backlight, c.m_deskLightWhite,    c.m_deskLightBlue,      c.m_ledLevel};
    // A report of zeros throughout is not stored, so it cannot replace the wing's record.
    if (std::all_of(std::begin(bytes), std::end(bytes), [](std::uint8_t b) { return b == 0; }))
        return;
    XwingConfigurationRecord record;
    // The low half of the widget key, as load_xwing_config() looks it up. A serial of 0x10011 and
    // one of 0x11 share a record.
    record.serialNumber = k & 0xFFFF;
    record.enableState = c.m_enable != 0;
    record.contrastLowerLeft = c.m_contrastLowerLeft;
    record.contrastLowerRight = c.m_contrastLowerRight;
    record.contrastUpperLeft = c.m_contrastUpperLeft;
    record.contrastUpperRight = c.m_contrastUpperRight;
    record.backlightLevel = c.m_backlight;
    record.desklightWhiteLevel = c.m_deskLightWhite;
    record.desklightBlueLevel = c.m_deskLightBlue;
    record.ledLevel = c.m_ledLevel;
    // A failed write has already been logged when this returns.
    StoreXWingConfigurationRecord(k & 0xFFFF, record);
}

// Sends a wing its stored configuration when it is plugged in. A wing that is not an extension
// wing, or is not there, gets nothing.
void WingMessages::load_xwing_config(WidgetKey k)
{
    auto const wing = std::dynamic_pointer_cast<Hardware::ExpansionWing>(m_mapper.get_wing(k));
    if (!wing)
        return;
    // Stored under the serial's low half, the widget key's.
    std::unique_ptr<XwingConfigurationRecord> const found = LoadXWingConfigurationRecord(wing->SerialNumber() & 0xFFFF);
    // A wing without a record gets the defaults of a new one. They are sent but not stored.
    XwingConfigurationRecord const record = found ? *found : XwingConfigurationRecord();
    // The record keeps 32-bit numbers and the wing takes bytes, so a stored value above 255 loses
    // its upper bits.
    auto const low = [](std::uint32_t value) { return static_cast<std::uint8_t>(value & 0xFF); };
    Hardware::QVX_XWING_CONFIGURATION block;
    block.m_enable = record.enableState ? 1 : 0;
    block.m_contrastLowerLeft = low(record.contrastLowerLeft);
    block.m_contrastLowerRight = low(record.contrastLowerRight);
    block.m_contrastUpperLeft = low(record.contrastUpperLeft);
    block.m_contrastUpperRight = low(record.contrastUpperRight);
    block.m_backlight = low(record.backlightLevel);
    block.m_deskLightWhite = low(record.desklightWhiteLevel);
    block.m_deskLightBlue = low(record.desklightBlueLevel);
    block.m_ledLevel = low(record.ledLevel);
    wing->SetConfiguration(&block);
}

} // namespace pb
