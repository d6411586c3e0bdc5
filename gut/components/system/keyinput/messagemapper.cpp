/*
 * Gives a console program static access to one block of settings in shared memory, and passes key
 * events and modifier queries on to the installed key mapper. Connect maps the block and publishes
 * its address in data; the getters and setters then reach single fields through Settings, without
 * taking the connection lock. Key events can be posted to the desktop for a macro before the
 * mapper gets them. Key labels are separate: they live in a map of this process and need
 * LoadKeyNames but no connection.
 */
#include "system/keyinput/messagemapper.h"

#include "system/application/gutapplication.h"
#include "system/keyinput/fid.h"
#include "system/keyinput/keymapper.h"
#include "system/keyinput/keymapperinterface.h"
#include "system/os/osatomic.h"
#include "system/os/osplatform.h"
#include "system/os/ossharedmemory.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/thread_safety.h"

#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

// Points into the mapping that msgMapper owns. Connect and Disconnect change the two together
// under connectLock, while the settings calls read this pointer without the lock.
PanelSettings* MessageMapper::data = nullptr;
std::map<std::uint32_t, qor::string<char>> MessageMapper::m_keyLabelMap;

Os::Log::Context const& MessageMapperLogContext()
{
    // Constructed on the first call, which the language makes thread-safe, so logging does not
    // depend on the order in which static objects of different sources are initialised.
    static Os::Log::Context context("MessageMapper", Os::Log::AllButDebug);
    return context;
}

namespace {

// The segment of the connected block.
// A leaf but for the segment's own lock, taken under it.
qor::checked_mutex connectLock;
// Owns the mapping behind data: destroying it while data is still set would leave data dangling.
std::unique_ptr<Os::SharedMemory> msgMapper GUT_GUARDED_BY(connectLock);

// Other programs read and write the block at any time, so every field is
// reached as a whole atomic word or byte.
template <class T>
T Load(T& field)
{
    // Relaxed order makes a single field whole but sets no order between fields: a reader that
    // takes two fields may see one new and the other still old.
    return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

// T is deduced from both arguments, so they must have exactly the same type. That is why the
// switch setters build a std::uint8_t from their bool before the call.
template <class T>
void Store(T& field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// The common way to the block for the getters and setters, so that the check for a connection
// stands in one place.
PanelSettings& Settings()
{
    Verify( MessageMapper::data );
    return *MessageMapper::data;
}

// Run once, by the program that creates the segment; the block it finds is
// zero, but one that an earlier creator left half-written is cleared first.
void InitialiseSettings(void* area, bool)
{
    // Fields that get no value below keep this zero: the LCD level starts at 0 and macro recording
    // starts off.
    std::memset(area, 0, sizeof(PanelSettings));
    PanelSettings& s = *static_cast<PanelSettings*>(area);
    // This is the raw value, before the factor that GetDoublePressTimeout applies; it reads back
    // as 254.
    s.doublePressTimeout = 150;
    s.holdOffTime = 500;
    s.repeatInterval = 100;
    s.backLightOffTime = 0;
    s.quicknameObject = MessageMapper::NoQuickname;
    s.desklightBlue = 0;
    s.backlightLeft = MessageMapper::FullLevel;
    s.backlightRight = MessageMapper::FullLevel;
    s.backlightCenter = MessageMapper::FullLevel;
    s.desklightLevel = MessageMapper::FullLevel;
    s.worklightSavedLevel = MessageMapper::FullLevel;
    s.worklightOn = 1;
    s.ventlightLevel = MessageMapper::FullLevel;
    s.ledLevel = MessageMapper::FullLevel;
    s.keyboardDrawerEnabled = 1;
    s.keyboardDrawerLevel = MessageMapper::FullLevel;
    s.keyboardShortcutsEnabled = 0;
}

// The key mapper's modifier flag for each HeldKey; HeldWexPeriod asks for two.
using enum KeyMapper::KeyModifier;

// Indexed by HeldKey, so the order must follow that enum: HeldFan is 6 and finds HELD_FAN in the
// seventh place. The 0 at index 5 is the empty set for HeldNone; the 0 at index 16 only fills the
// place of HeldWexPeriod, which IsHeld answers before it reads the table.
constexpr std::array<std::uint32_t, 22> heldModifiers{
    HELD_CHOOSE,    HELD_WEX,       HELD_OPEN,  HELD_SET,     HELD_SETUP, 0,
    HELD_FAN,       HELD_DELETE,    HELD_THRU,  HELD_PLUS,    HELD_TOUCH, HELD_KNOCKOUT,
    HELD_BACKSPACE, HELD_INTERSECT, HELD_MINUS, HELD_PERIOD,  0,          HELD_MOVE,
    HELD_COPY,      HELD_RECORD,    HELD_GROUP, HELD_FIXTURE,
};

// The desktop's notice that the keyboard short-cuts switch changed.
constexpr unsigned int StimKeyboardShortcuts = 10;

} // namespace

bool MessageMapper::Connect()
{
    return Connect(SharedName);
}

// The lock covers the test of data and its setting, so two threads that connect at once map the
// block a single time. When the process is connected already, the name is not looked at: the call
// answers true and the first segment stays in use until Disconnect.
bool MessageMapper::Connect(wchar_t const* name)
{
    qor::checked_lock const hold(connectLock);
    if (data)
        return true;
    // Held in a local until the connection succeeds, so a failed attempt destroys the object on
    // return and leaves msgMapper and data as they were; a later call can try again.
    auto segment = std::make_unique<Os::SharedMemory>(name);
    // A dynamic owner initialises only as the segment's creator, so a program
    // that starts later never resets what the running ones have set.
    void* const area = segment->ConnectSharedMemory(sizeof(PanelSettings), false, true, &InitialiseSettings, throw_off);
    if (!area)
        return false;
    // The owner is stored before the address is published; moving the pointer does not move the
    // mapping, so area stays valid.
    msgMapper = std::move(segment);
    data = static_cast<PanelSettings*>(area);
    return true;
}

// Because settings calls do not take connectLock, the caller must see to it that no other thread
// is inside one when this runs. Calling it without a connection does nothing, and a later Connect
// may choose another name.
void MessageMapper::Disconnect()
{
    qor::checked_lock const hold(connectLock);
    // Cleared before the segment goes, so that data does not point at memory that has been
    // detached.
    data = nullptr;
    msgMapper.reset();
}

// Timing

void MessageMapper::SetDoublePressTimeout(unsigned int ms)
{
    Os::AtomicExchange(Settings().doublePressTimeout, ms);
}

// Reading and writing back does not round-trip: 150 reads as 254, and 254 stored in its place
// would read as 431.
unsigned int MessageMapper::GetDoublePressTimeout()
{
    // The key mapper's window is the stored value times 1.7, the product
    // taken in extended precision and cut: the default 150 gives 254 where a
    // double product would round up to 255.
    static_assert(std::numeric_limits<long double>::digits == 64, "the product needs a 64-bit mantissa");
    // A 32-bit value fits the 64-bit mantissa exactly, so nothing is lost before the product.
    long double const stored = Load(Settings().doublePressTimeout);
    // The factor is the double nearest 1.7, which lies slightly below it. 150 times that is just
    // under 255, and the wider type keeps the difference, so the cut gives 254. Another factor
    // type or a rounding step would change the window.
    long double const product = stored * static_cast<long double>(1.7);
    constexpr auto most = std::numeric_limits<unsigned int>::max();
    // Converting a floating value beyond the target's range is undefined, so the limit is tested
    // first. A stored 3000000000 would give 5100000000 and is answered as 4294967295.
    return product >= static_cast<long double>(most) ? most : static_cast<unsigned int>(product);
}

void MessageMapper::SetHoldOffTime(unsigned int ms)
{
    Os::AtomicExchange(Settings().holdOffTime, ms);
}

unsigned int MessageMapper::GetHoldOffTime()
{
    return Load(Settings().holdOffTime);
}

void MessageMapper::SetRepeatInterval(unsigned int ms)
{
    Os::AtomicExchange(Settings().repeatInterval, ms);
}

unsigned int MessageMapper::GetRepeatInterval()
{
    return Load(Settings().repeatInterval);
}

void MessageMapper::SetBackLightOffTime(unsigned int time)
{
    Os::AtomicExchange(Settings().backLightOffTime, time);
}

unsigned int MessageMapper::GetBackLightOffTime()
{
    return Load(Settings().backLightOffTime);
}

// Lights

void MessageMapper::SetBacklightLeft(uires16 level)
{
    Store(Settings().backlightLeft, level);
}

uires16 MessageMapper::GetBacklightLeft()
{
    return Load(Settings().backlightLeft);
}

void MessageMapper::SetBacklightRight(uires16 level)
{
    Store(Settings().backlightRight, level);
}

uires16 MessageMapper::GetBacklightRight()
{
    return Load(Settings().backlightRight);
}

void MessageMapper::SetBacklightCenter(uires16 level)
{
    Store(Settings().backlightCenter, level);
}

uires16 MessageMapper::GetBacklightCenter()
{
    return Load(Settings().backlightCenter);
}

void MessageMapper::SetDesklightLevel(uires16 level)
{
    Store(Settings().desklightLevel, level);
}

uires16 MessageMapper::GetDesklightLevel()
{
    return Load(Settings().desklightLevel);
}

void MessageMapper::SetVentlightLevel(uires16 level)
{
    Store(Settings().ventlightLevel, level);
}

uires16 MessageMapper::GetVentlightLevel()
{
    return Load(Settings().ventlightLevel);
}

void MessageMapper::SetLedLevel(uires16 level)
{
    Store(Settings().ledLevel, level);
}

uires16 MessageMapper::GetLedLevel()
{
    return Load(Settings().ledLevel);
}

// Unlike the other lights, this one starts at 0, as InitialiseSettings leaves it at the cleared
// value.
void MessageMapper::SetLcdLevel(uires16 level)
{
    Store(Settings().lcdLevel, level);
}

uires16 MessageMapper::GetLcdLevel()
{
    return Load(Settings().lcdLevel);
}

void MessageMapper::SetKeyboardDrawerLevel(uires16 level)
{
    Store(Settings().keyboardDrawerLevel, level);
}

uires16 MessageMapper::GetKeyboardDrawerLevel()
{
    return Load(Settings().keyboardDrawerLevel);
}

// Changes the remembered level without touching the switch. While the work light is off,
// GetWorklightCurrentLevel goes on answering 0, and the new level shows once the switch is turned
// on.
void MessageMapper::SetWorklightSavedLevel(uires16 level)
{
    Store(Settings().worklightSavedLevel, level);
}

uires16 MessageMapper::GetWorklightSavedLevel()
{
    return Load(Settings().worklightSavedLevel);
}

// Leaves the saved level alone, so switching off and on again with this call returns to the same
// level; SetWorklightCurrentLevel(0) does not keep it.
void MessageMapper::SetWorklightOn(bool on)
{
    Store(Settings().worklightOn, std::uint8_t{on});
}

bool MessageMapper::GetWorklightOn()
{
    return Load(Settings().worklightOn) != 0;
}

// The switch and the drawer's level are independent: GetKeyboardDrawerLevel answers the stored
// level even while the drawer is disabled.
void MessageMapper::SetKeyboardDrawerEnabled(bool enabled)
{
    Store(Settings().keyboardDrawerEnabled, std::uint8_t{enabled});
}

bool MessageMapper::IsKeyboardDrawerEnabled()
{
    return Load(Settings().keyboardDrawerEnabled) != 0;
}

// Keeps the switch and the saved level in step. A level of 0x320000 is saved and turns the light
// on; a following 0 turns it off and saves 0x640000, so a plain SetWorklightOn(true) then brings
// the light up at full, not at 0x320000 and not dark.
void MessageMapper::SetWorklightCurrentLevel(uires16 level)
{
    if (level != 0) {
        SetWorklightSavedLevel(level);
        SetWorklightOn(true);
    } else {
        SetWorklightOn(false);
        SetWorklightSavedLevel(FullLevel);
    }
}

// The switch and the level are two separate reads, so a change by another program can fall between
// them.
uires16 MessageMapper::GetWorklightCurrentLevel()
{
    return GetWorklightOn() ? GetWorklightSavedLevel() : 0;
}

void MessageMapper::SetDesklightBlue(bool blue)
{
    // The platform is asked only when blue is wanted; switching back from blue works on every
    // platform.
    Store(Settings().desklightBlue, std::uint8_t{blue && Os::Platform().AreBlueDesklightsSupported()});
}

bool MessageMapper::IsDesklightBlue()
{
    return Load(Settings().desklightBlue) != 0;
}

// Switches

void MessageMapper::SetKeyboardShortCutsEnabled(bool enabled)
{
    // Stored before the notice is posted, so that a receiver that reads the switch in answer to it
    // finds the new value. The notice carries no value itself, and it is posted even when the
    // switch already had this setting.
    Store(Settings().keyboardShortcutsEnabled, std::uint8_t{enabled});
    Os::Post(Gut::MID_STIM_EVENT, StimKeyboardShortcuts, 0, Desktop);
}

bool MessageMapper::AreKeyboardShortcutsEnabled()
{
    return Load(Settings().keyboardShortcutsEnabled) != 0;
}

// The flag lies in the shared block, so setting it in one program makes recordKeyForMacro post
// keys in every program connected to the same segment.
void MessageMapper::SetRecordingMacro(bool recording)
{
    Store(Settings().recordingMacro, std::uint8_t{recording});
}

bool MessageMapper::IsRecordingMacro()
{
    return Load(Settings().recordingMacro) != 0;
}

// The quickname object

void MessageMapper::SetQuicknameObject(unsigned short first, unsigned short second)
{
    // The cast comes before the shift because an unsigned short would be promoted to int, where a
    // high bit could reach the sign. First 3 and second 5 give 0x00030005. The pair 0xFFFF, 0xFFFF
    // gives the same word as NoQuickname, so it reads as no object.
    Os::AtomicExchange(Settings().quicknameObject, static_cast<std::uint32_t>(first) << 16 | second);
}

void MessageMapper::ClearQuicknameObject()
{
    Os::AtomicExchange(Settings().quicknameObject, NoQuickname);
}

std::uint32_t MessageMapper::GetQuicknameObject()
{
    return Load(Settings().quicknameObject);
}

// Keys

bool MessageMapper::MapKey(unsigned int keyCode, unsigned int keyInstance, bool pressed, bool record)
{
    // Recording does not depend on the mapper: the key is posted even if none is installed or the
    // mapper then ignores it. Only this path touches the shared block, so MapKey with record false
    // works without a connection.
    if (record)
        recordKeyForMacro(keyInstance, keyCode, pressed);
    // Read once into a local, so the test for null and the call use the same pointer even if
    // another thread installs a different mapper in between.
    KeyMapperInterface* const mapper = KeyMapperInterface::Installed();
    return mapper && mapper->MapKey(static_cast<int>(keyCode), keyInstance, pressed ? KeyPress : KeyRelease);
}

void MessageMapper::recordKeyForMacro(unsigned int keyInstance, unsigned int keyCode, bool pressed)
{
    // Asks the shared block, so a call without a connection fails the check in Settings.
    if (!IsRecordingMacro())
        return;
    // Plain arithmetic, as the desktop decodes it: an instance above 0xFFFF
    // carries into the function id, and key-code bits above the eighth fall off.
    Os::Post(Gut::MID_FUNCTIONAL, (FID_MACRO_RECORD_MESSAGE << 16) + keyInstance, keyCode << 24 | (pressed ? 1u : 0u),
             Desktop);
}

bool MessageMapper::IsHeld(HeldKey key, bool clearTriggers)
{
    // HeldKey is unsigned, so this one comparison covers every value outside the table. It comes
    // before the mapper lookup, so an invalid key traps whether or not a mapper is installed.
    if (key >= heldModifiers.size()) {
        Trap( "Invalid Held Key" );
        return false;
    }
    KeyMapperInterface* const mapper = KeyMapperInterface::Installed();
    if (!mapper)
        return false;
    // Needs two queries, as the mapper is asked about one flag at a time. When Wex is not held,
    // the second query is skipped, and clearTriggers then has no effect on Period.
    if (key == HeldWexPeriod)
        return mapper->IsHeld(HELD_WEX, clearTriggers) && mapper->IsHeld(HELD_PERIOD, clearTriggers);
    // HeldNone passes 0 from the table, so the mapper itself decides the answer for the empty set.
    return mapper->IsHeld(heldModifiers[key], clearTriggers);
}

void MessageMapper::ClearHeldKeys()
{
    if (KeyMapperInterface* const mapper = KeyMapperInterface::Installed())
        mapper->ClearHeld();
}

// Key names

void MessageMapper::LoadKeyNames()
{
    // The position in this table is the physical key id, so an entry cannot be inserted or removed
    // without shifting the labels after it. The null entry at 75 holds the place of an id without
    // a label; the loop below skips it, and GetNameForPhysicalId answers it with an empty string.
    static constexpr char const* const named[] = {"0",
                                                  "1",
                                                  "2",
                                                  "3",
                                                  "4",
                                                  "5",
                                                  "6",
                                                  "7",
                                                  "8",
                                                  "9",
                                                  ".",
                                                  "/",
                                                  "-",
                                                  "+",
                                                  "Thru",
                                                  "Full",
                                                  "At",
                                                  "Backspace",
                                                  "Enter",
                                                  "Left Arrow",
                                                  "Right Arrow",
                                                  "Up Arrow",
                                                  "Down Arrow",
                                                  "Wex",
                                                  "Fan",
                                                  "Set",
                                                  "Setup",
                                                  "Control",
                                                  "Open",
                                                  "Update",
                                                  "Merge",
                                                  "Record",
                                                  "Copy",
                                                  "Move",
                                                  "Delete",
                                                  "Fixture",
                                                  "Group",
                                                  "Intensity",
                                                  "Position",
                                                  "Colour",
                                                  "Beam",
                                                  "Effects",
                                                  "Time",
                                                  "Live",
                                                  "Scene",
                                                  "Cue",
                                                  "List",
                                                  "Page",
                                                  "Macro",
                                                  "Highlight",
                                                  "Blind",
                                                  "Clear",
                                                  "Next",
                                                  "All",
                                                  "Back",
                                                  "Click Upper Left",
                                                  "Click Upper Right",
                                                  "Click Down Right",
                                                  "Click Down Left",
                                                  "I-Wheel Upper",
                                                  "I-Wheel Lower",
                                                  "Trackball",
                                                  "Main Go",
                                                  "Main Halt",
                                                  "Main Back",
                                                  "Skip Forward",
                                                  "Skip Backward",
                                                  "Release",
                                                  "Goto",
                                                  "Assert",
                                                  "Choose",
                                                  "Play",
                                                  "Pause",
                                                  "Go Back",
                                                  "Flash",
                                                  nullptr,
                                                  "GM Flash",
                                                  "DBO",
                                                  "Next Page",
                                                  "Previous Page",
                                                  "Grandmaster",
                                                  "Thruster Upper",
                                                  "Thruster Lower",
                                                  "Thruster",
                                                  "Touch",
                                                  "Park",
                                                  "View",
                                                  "Knockout"};
    // Ties the table's length to the first id of the numbered keys below, which start at 88.
    static_assert(std::size(named) == 88);
    for (std::uint32_t id = 0; id < std::size(named); ++id)
        if (named[id])
            m_keyLabelMap[id] = named[id];

    // Labels count from 1 while ids count from first: with first 88, n = 3 labels id 90 as
    // "Softkey Lower Right 3". Each run must end where the next begins, as 88 + 16 = 104 does, or
    // later labels would overwrite earlier ones.
    auto numbered = [](std::uint32_t first, unsigned int count, std::string const& prefix) {
        for (unsigned int n = 1; n <= count; ++n)
            m_keyLabelMap[first + n - 1] = prefix + std::to_string(n);
    };
    numbered(88, 16, "Softkey Lower Right ");
    numbered(104, 16, "Softkey Upper Right ");
    numbered(120, 16, "Softkey Upper Left ");
    m_keyLabelMap[136] = "Jog Left";
    m_keyLabelMap[137] = "Jog Right";
    numbered(138, 5, "Encoder Button ");
    numbered(143, 12, "User Key ");
    m_keyLabelMap[155] = "Front Panel Seperator";
    // Ids 156 to 167 become "F1" to "F12".
    numbered(156, 12, "F");

    static constexpr char const* const keyboard[] = {
        "ESC",          "Caps Lock",   "Shift",       "Alt",         "Ctrl",         "Page Up",
        "Page Down",    "Cursor Up",   "Cursor Down", "Cursor Left", "Cursor Right", "Start",
        "Print Screen", "Scroll Lock", "Pause",       "Num Lock",    "Asterisk",     "Enter"};
    // The table fills ids 168 to 185. Id 186 gets no label, as the letters start at 187.
    static_assert(std::size(keyboard) == 186 - 168);
    for (std::uint32_t i = 0; i < std::size(keyboard); ++i)
        m_keyLabelMap[168 + i] = keyboard[i];
    // Relies on the letters having consecutive codes, as in ASCII: id 200 is 'A' + 13, which is
    // "N".
    for (std::uint32_t i = 0; i < 26; ++i)
        m_keyLabelMap[187 + i] = std::string(1, static_cast<char>('A' + i));
    // Ids 213 to 221 are "1" to "9"; "0" follows them at 222 as the first entry of the next table.
    for (std::uint32_t i = 0; i < 9; ++i)
        m_keyLabelMap[213 + i] = std::string(1, static_cast<char>('1' + i));

    static constexpr char const* const rest[] = {
        "0", "-", "+",  "=",     "[",     "]",      ";",      "$",    "Quote", "@",   "'",   "] =",  ".",
        ">", "/", "\\", "Space", "Enter", "Insert", "Delete", "Home", "End",   "Tab", "Not", "Tilde"};
    // The last label, "Tilde", falls on id 246.
    static_assert(std::size(rest) == 247 - 222);
    for (std::uint32_t i = 0; i < std::size(rest); ++i)
        m_keyLabelMap[222 + i] = rest[i];
}

// Afterwards each id reads as empty until LoadKeyNames runs again; loading twice without this
// merely writes the same labels over themselves.
void MessageMapper::UnLoadKeyNames()
{
    m_keyLabelMap.clear();
}

qor::string<char> MessageMapper::GetNameForPhysicalId(unsigned int id)
{
    // Uses find because operator[] would insert an empty label for each unknown id and so turn a
    // lookup into a write to the shared map.
    auto const found = m_keyLabelMap.find(id);
    return found == m_keyLabelMap.end() ? qor::string<char>() : found->second;
}
