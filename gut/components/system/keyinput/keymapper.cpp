/*
 * Key events come in through MapKey, cross to the mapper's thread, and are turned there under the
 * segment's lock into OnPress, OnFire, OnFireDouble, OnFireRepeat and OnRelease calls on the
 * handler found for the chord. Held keys, the stack of held modifiers and the waiting triggers are
 * read and written in shared memory; the handler table, repeat and double-press state are plain
 * members that belong to the mapper's thread. A thread crosses over first and takes the lock
 * afterwards, never the other way round, since the mapper's thread may need the lock to finish
 * what the caller waits for. The lock stays held while handlers run, and being recursive it lets a
 * handler call back into the mapper.
 */
#include "system/keyinput/keymapper.h"

#include "system/keyinput/keyhandler.h"
#include "system/keyinput/keypanelsettings.h"
#include "system/os/osclock.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/race_detector.h"
#include "system/qorlib/text.h"
#include "system/qorlib/thread_safety.h"

#include <QCoreApplication>
#include <QTimer>

#include <boost/interprocess/exceptions.hpp>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

// The context is built on first use, so logging works whatever the order in which static objects
// are initialised.
Os::Log::Context const& KeyMapperLogContext()
{
    static Os::Log::Context context("KeyMapper", Os::Log::AllButDebug);
    return context;
}

// The message is left without parentheses so that a caller can pass a whole chain of << operands.
#define KM_LOG(severity, message) OS_LOG(KeyMapperLogContext(), (severity), message)

// The Latin-1 bytes are kept in a named local because constData() points into them and must stay
// valid while the text is appended.
qor::text_base<char>& operator<<(qor::text_base<char>& text, QString const& string)
{
    QByteArray const bytes = string.toLatin1();
    text << bytes.constData();
    return text;
}

namespace {

// Held keys rarely exceed this many; room for them is made once, so that a
// key event seldom allocates in the segment.
constexpr std::size_t ReservedKeys = 64;

// The PC keyboard's keys that short-cuts govern: all but those that also
// type a value (digits are tested apart).
bool IsShortcutKey(KeyCode code)
{
    // Codes outside this range, such as those of the front panel, are not governed by the
    // short-cut setting.
    if (code < PHYS_KEYB_F1 || code > PHYS_KEYB_TILDE)
        return false;
    switch (code) {
    case PHYS_KEYB_INSERT:
    case PHYS_KEYB_MINUS:
    case PHYS_KEYB_PLUS:
    case PHYS_KEYB_BACKSPACE:
    case PHYS_KEYB_ENTER:
        return false;
    default:
        return true;
    }
}

// The digits run from 1 up to 0, so 0 has the highest code of the row and not the lowest.
bool IsDigitKey(KeyCode code)
{
    return code >= PHYS_KEYB_1 && code <= PHYS_KEYB_0;
}

// One modifier with its name for the log and the keys that hold it down. Unused places are -1, and
// a row with four keys has no -1 at all, so a reader must also stop at the end of the array.
struct ModifierRow {
    KeyMapper::KeyModifier modifier;
    char const* name;
    std::array<KeyCode, 4> keys; // -1 ends the list
};

// No key stands in two rows: the map filled from this table keeps one modifier per key code, so a
// later row would silently take the key from an earlier one.
constexpr ModifierRow ModifierTable[] = {
    {KeyMapper::HELD_CHOOSE, "HELD_CHOOSE", {PHYS_FP_CHOOSE, -1, -1, -1}},
    {KeyMapper::HELD_WEX, "HELD_WEX", {PHYS_FP_WEX, PHYS_KEYB_CTRL, -1, -1}},
    {KeyMapper::HELD_MACRO, "HELD_MACRO", {PHYS_FP_MACRO, PHYS_KEYB_F5, -1, -1}},
    {KeyMapper::HELD_OPEN, "HELD_OPEN", {PHYS_FP_OPEN, PHYS_KEYB_ESC, PHYS_KEYB_O, -1}},
    {KeyMapper::HELD_ALT, "HELD_ALT", {PHYS_KEYB_ALT, -1, -1, -1}},
    {KeyMapper::HELD_TAB, "HELD_TAB", {PHYS_KEYB_TAB, -1, -1, -1}},
    {KeyMapper::HELD_NOT, "HELD_NOT", {PHYS_KEYB_NOT, PHYS_KEYB_TILDE, -1, -1}},
    {KeyMapper::HELD_DELETE, "HELD_DELETE", {PHYS_FP_DELETE, PHYS_KEYB_D, PHYS_KEYB_DELETE, -1}},
    {KeyMapper::HELD_THRU, "HELD_THRU", {PHYS_FP_THRU, PHYS_KEYB_STAR, PHYS_KEYB_X, PHYS_KEYB_GREATER}},
    {KeyMapper::HELD_PLUS, "HELD_PLUS", {PHYS_FP_PLUS, PHYS_KEYB_PLUS, PHYS_KEYB_EQUALS, -1}},
    {KeyMapper::HELD_TOUCH, "HELD_TOUCH", {PHYS_FP_TOOL_TOUCH, -1, -1, -1}},
    {KeyMapper::HELD_NEXT, "HELD_NEXT", {PHYS_FP_NEXT, PHYS_KEYB_N, -1, -1}},
    {KeyMapper::HELD_BACK, "HELD_BACK", {PHYS_FP_BACK, PHYS_KEYB_Y, -1, -1}},
    {KeyMapper::HELD_BACKSPACE, "HELD_BACKSPACE", {PHYS_FP_BACKSPACE, PHYS_KEYB_BACKSPACE, -1, -1}},
    {KeyMapper::HELD_INTERSECT, "HELD_INTERSECT", {PHYS_FP_SLASH, PHYS_KEYB_SLASH, -1, -1}},
    {KeyMapper::HELD_MINUS, "HELD_MINUS", {PHYS_FP_MINUS, PHYS_KEYB_MINUS, -1, -1}},
    {KeyMapper::HELD_PERIOD, "HELD_PERIOD", {PHYS_FP_PERIOD, PHYS_KEYB_PERIOD, -1, -1}},
    {KeyMapper::HELD_KNOCKOUT, "HELD_KNOCKOUT", {PHYS_FP_TOOL_KNOCKOUT, -1, -1, -1}},
    {KeyMapper::HELD_MOVE, "HELD_MOVE", {PHYS_FP_MOVE, PHYS_KEYB_M, -1, -1}},
    {KeyMapper::HELD_COPY, "HELD_COPY", {PHYS_FP_COPY, PHYS_KEYB_P, -1, -1}},
    {KeyMapper::HELD_SET, "HELD_SET", {PHYS_FP_SET, PHYS_KEYB_NUMLOCK, PHYS_KEYB_INSERT, PHYS_KEYB_I}},
    {KeyMapper::HELD_SETUP, "HELD_SETUP", {PHYS_FP_SETUP, PHYS_KEYB_S, -1, -1}},
    {KeyMapper::HELD_FAN, "HELD_FAN", {PHYS_FP_FAN, PHYS_KEYB_F, -1, -1}},
    {KeyMapper::HELD_CUE, "HELD_CUE", {PHYS_FP_CUE, PHYS_KEYB_F10, -1, -1}},
    {KeyMapper::HELD_LIST, "HELD_LIST", {PHYS_FP_LIST, PHYS_KEYB_F8, -1, -1}},
    {KeyMapper::HELD_SCENE, "HELD_SCENE", {PHYS_FP_SCENE, PHYS_KEYB_F9, -1, -1}},
    {KeyMapper::HELD_RECORD, "HELD_RECORD", {PHYS_FP_RECORD, PHYS_KEYB_R, -1, -1}},
    {KeyMapper::HELD_FIXTURE, "HELD_FIXTURE", {PHYS_FP_FIXTURE, PHYS_KEYB_F12, -1, -1}},
    {KeyMapper::HELD_GROUP, "HELD_GROUP", {PHYS_FP_GROUP, PHYS_KEYB_F1, -1, -1}},
};

template <class Vector, class Value>
bool Contains(Vector const& vector, Value const& value)
{
    return std::find(vector.begin(), vector.end(), value) != vector.end();
}

// Removes at most one match and does nothing when there is none. The rest keep their order, on
// which FindHandler relies: it reads the modifier stack from oldest to newest.
template <class Vector, class Value>
void EraseFirst(Vector& vector, Value const& value)
{
    auto const found = std::find(vector.begin(), vector.end(), value);
    if (found != vector.end())
        vector.erase(found);
}

} // namespace

// A recursive lock shared by the processes on the segment. Robust: when its
// holder dies, the next locker takes it over, so one crashed program cannot
// freeze the key input of every other.
struct KeyMapper::SharedLock {
    // Runs once per segment, in the process that first creates the lock; later ones find it by
    // name. The process-shared attribute is needed because the mutex lies in memory that several
    // processes map, and the recursive type because DoClearHeld calls DoMapKey with the lock
    // already held.
    SharedLock()
    {
        pthread_mutexattr_t attributes;
        Verify( pthread_mutexattr_init( &attributes ) == 0 );
        Verify( pthread_mutexattr_setpshared( &attributes, PTHREAD_PROCESS_SHARED ) == 0 );
        Verify( pthread_mutexattr_setrobust( &attributes, PTHREAD_MUTEX_ROBUST ) == 0 );
        Verify( pthread_mutexattr_settype( &attributes, PTHREAD_MUTEX_RECURSIVE ) == 0 );
        Verify( pthread_mutex_init( &mutex, &attributes ) == 0 );
        pthread_mutexattr_destroy(&attributes);
    }

    pthread_mutex_t mutex;
};

// Holds the shared lock for a scope. When the constructor throws, the destructor does not run, so
// a lock that was never taken is never released.
class KeyMapper::LockGuard {
public:
    explicit LockGuard(SharedLock& lock) : m_lock(lock)
    {
        int const result = pthread_mutex_lock(&m_lock.mutex);
        // EOWNERDEAD means that the lock was obtained. It has to be marked consistent before it is
        // unlocked, or it becomes unusable for every process.
        if (result == EOWNERDEAD) {
            // The held keys stay as the dead holder left them: its keys count
            // as down until they are released.
            pthread_mutex_consistent(&m_lock.mutex);
            KM_LOG(Os::Log::Warning, "Took over the key lock of a process that died holding it");
        } else if (result != 0) {
            throw boost::interprocess::lock_exception();
        }
    }
    ~LockGuard() { pthread_mutex_unlock(&m_lock.mutex); }
    LockGuard(LockGuard const&) = delete;
    LockGuard& operator=(LockGuard const&) = delete;

private:
    SharedLock& m_lock;
};

// The Qt timer on the mapper's thread and the monotonic clock.
class KeyMapper::QtClock : public KeyMapper::Clock {
public:
    QtClock()
    {
        // Single shot, because the first wait is the hold-off time and the later ones are the
        // repeat interval; OnRepeat arms the timer anew each time.
        m_timer.setSingleShot(true);
        Verify( QObject::connect( &m_timer, &QTimer::timeout, [this] { Expired(); } ) );
    }

    Os::MillisecondSource const& Monotonic() const override { return Os::MonotonicClock(); }
    void Start(unsigned int ms) override { m_timer.start(static_cast<int>(ms)); }
    void Stop() override { m_timer.stop(); }

    QTimer m_timer;
};

// A call that another thread hands to the mapper's thread, and its end.
struct KeyMapper::Handoff {
    void (*run)(void*);
    void* call;
    std::exception_ptr failure;
    // A leaf.
    qor::checked_mutex lock;
    std::condition_variable ended;
    bool done GUT_GUARDED_BY(lock) = false;
};

// Carries a hand-off through the mapper's event queue. Made by the caller,
// deleted by Qt on the mapper's thread once delivered.
class KeyMapper::CallEvent : public QEvent {
public:
    explicit CallEvent(Handoff& handoff) : QEvent(Type()), m_handoff(handoff) {}

    // The type number is registered with Qt once per process, on the first call, and shared by
    // every mapper.
    static QEvent::Type Type()
    {
        static int const type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }

    Handoff& m_handoff;
};

// The highest flag is 0x40000000, so no set of the defined flags is negative and the signed order
// agrees with the unsigned one.
bool KeyMapper::KeyChord::operator<(KeyChord const& other) const
{
    int const mine = static_cast<int>(modifiers.toInt());
    int const theirs = static_cast<int>(other.modifiers.toInt());
    if (mine != theirs)
        return mine < theirs;
    if (key.code != other.key.code)
        return key.code < other.key.code;
    return key.instance < other.key.instance;
}

KeyMapper* KeyMapper::Get()
{
    // A constructor that throws leaves the static unmade, and the next call
    // tries again.
    static KeyMapper mapper;
    // A static of its own, so the mapper is installed once and only after its constructor has
    // finished.
    static bool const installed = (KeyMapperInterface::Install(&mapper), true);
    (void)installed;
    return &mapper;
}

// Sets up everything the mapper's thread will use before that thread starts, so none of it needs a
// hand-off.
KeyMapper::KeyMapper(std::string segmentName, Clock* clock)
    : m_segment(boost::interprocess::open_or_create, segmentName.c_str(), SegmentSize)
{
    if (!QCoreApplication::instance())
        throw std::logic_error("the key mapper needs a QCoreApplication for its thread's event loop");

    KeySegmentManager* const manager = m_segment.get_segment_manager();
    // The first process creates these objects and later ones find them as they are, so a new
    // mapper may start with keys already held. The destructor leaves them in place for the other
    // processes.
    m_heldKeys = m_segment.find_or_construct<KeyIdVector>("HeldKeysSharedMemeory")(manager);
    m_heldTriggers = m_segment.find_or_construct<KeyIdVector>("HeldTriggersSharedMemeory")(manager);
    m_keyModifiers = m_segment.find_or_construct<ModifierVector>("KeyModifiersSharedMemory")(manager);
    m_memLock = m_segment.find_or_construct<SharedLock>("KeyMapperMemLock")();
    {
        // Another process may be mapping keys on the same segment already, and reserving can move
        // a vector's elements.
        LockGuard lock(*m_memLock);
        if (m_heldKeys->capacity() < ReservedKeys)
            m_heldKeys->reserve(ReservedKeys);
        if (m_heldTriggers->capacity() < ReservedKeys)
            m_heldTriggers->reserve(ReservedKeys);
        if (m_keyModifiers->capacity() < ReservedKeys)
            m_keyModifiers->reserve(ReservedKeys);
    }

    AddModifiers();

    if (clock) {
        m_clock = clock;
    } else {
        auto own = std::make_unique<QtClock>();
        own->m_timer.moveToThread(&m_thread);
        m_clock = own.get();
        m_ownClock = std::move(own);
    }
    // The clock may expire on any thread, so the repeat is brought to the mapper's thread first.
    // With the Qt timer it is there already and runs at once.
    m_clock->SetExpiry([this] { OnMapperThread([this] { OnRepeat(); }); });

    m_thread.setObjectName(QStringLiteral("KeyMapper"));
    // The thread's last work reaches the destructor through QThread::wait.
    Verify( QObject::connect( &m_thread, &QThread::finished, &m_thread,
                              [this] { qor::AnnounceRelease(&m_thread); }, Qt::DirectConnection ) );
    // From here on, events posted to the mapper are delivered by the loop of m_thread, which is
    // what makes the hand-off work.
    moveToThread(&m_thread);
    m_thread.start();
}

KeyMapper::~KeyMapper()
{
    // Clears m_clock last, which tells the end of the destructor that this has run. Emptying the
    // expiry matters for a clock of the caller's, which outlives the mapper and could otherwise
    // still call into it.
    auto const stop = [this] {
        m_clock->Stop();
        m_clock->SetExpiry({});
        m_repeatHandler = nullptr;
        m_ownClock.reset();
        m_clock = nullptr;
    };
    // The Qt timer goes on the thread it lives on, while that still runs (at
    // process exit it may be gone already).
    if (KeyMapperInterface::Installed() == this)
        KeyMapperInterface::Install(nullptr);
    // A hand-off waits for the thread's event loop, so it is made only while the thread runs;
    // otherwise the same work is done below, after the wait.
    if (m_thread.isRunning())
        OnMapperThread(stop);
    m_thread.quit();
    m_thread.wait();
    qor::AnnounceAcquire(&m_thread);
    if (m_clock)
        stop();
}

// The call is passed by address and not copied, which works because the caller's frame stays until
// the call has ended. A result type must be default-constructible, as it is made here first and
// filled in by the other thread.
template <class F>
auto KeyMapper::OnMapperThread(F&& call) -> decltype(call())
{
    // Needed for handlers that call the mapper back: a thread that waited for its own event queue
    // would never wake.
    if (QThread::currentThread() == &m_thread)
        return call();
    using Result = decltype(call());
    if constexpr (std::is_void_v<Result>) {
        HandToMapperThread([](void* each) { (*static_cast<std::remove_reference_t<F>*>(each))(); },
                           const_cast<void*>(static_cast<void const*>(std::addressof(call))));
    } else {
        Result result{};
        auto fill = [&] { result = call(); };
        HandToMapperThread([](void* each) { (*static_cast<decltype(fill)*>(each))(); }, &fill);
        return result;
    }
}

// Waits without a time limit, so the mapper's thread must be running its event loop, and the
// caller must not hold the shared lock.
void KeyMapper::HandToMapperThread(void (*run)(void*), void* call)
{
    Handoff handoff{run, call, {}, {}, {}, false};
    auto event = std::make_unique<CallEvent>(handoff);
    // The event queue is Qt's: the race detector learns of the hand-off here
    // and in event().
    qor::AnnounceRelease(event.get());
    // Qt owns the event from here and may already have deleted it when postEvent returns, so it is
    // not touched again.
    QCoreApplication::postEvent(this, event.release());
    qor::checked_lock hold(handoff.lock);
    // The loop guards against spurious wake-ups and also covers a call that ended before the wait
    // began.
    while (!handoff.done)
        handoff.ended.wait(hold.native());
    if (handoff.failure)
        std::rethrow_exception(handoff.failure);
}

bool KeyMapper::event(QEvent* event)
{
    // First: even the type of a posted call is the caller's write.
    qor::AnnounceAcquire(event);
    if (event->type() != CallEvent::Type())
        return QObject::event(event);
    Handoff& handoff = static_cast<CallEvent*>(event)->m_handoff;
    // An exception must not pass through Qt's event loop; it is kept here and thrown again in the
    // caller's thread.
    try {
        handoff.run(handoff.call);
    } catch (...) {
        handoff.failure = std::current_exception();
    }
    // Told under the lock: the caller's frame, the hand-off with it, goes
    // as soon as it sees the call done.
    qor::checked_lock const hold(handoff.lock);
    handoff.done = true;
    handoff.ended.notify_one();
    return true;
}

void KeyMapper::AddHandler(KeyModifiers modifiers, KeyId key, KeyHandler* handler)
{
    OnMapperThread([&] {
        // A new chord gets a null slot, so nothing is forgotten for it. Forget comes after the
        // slot is overwritten, because it searches the table for chords that still hold the old
        // handler.
        KeyHandler*& slot = m_handlers[KeyChord{modifiers, key}];
        KeyHandler* const replaced = slot;
        slot = handler;
        if (replaced && replaced != handler)
            Forget(replaced);
    });
}

void KeyMapper::AddHandler(KeyId key, KeyHandler* handler)
{
    AddHandler(KeyModifiers(), key, handler);
}

void KeyMapper::RemoveHandler(KeyModifiers modifiers, KeyId key)
{
    OnMapperThread([&] {
        auto const found = m_handlers.find(KeyChord{modifiers, key});
        if (found == m_handlers.end())
            return;
        KeyHandler* const removed = found->second;
        m_handlers.erase(found);
        Forget(removed);
    });
}

KeyMapper::HandlerMap KeyMapper::Handlers() const
{
    // The copy is made on the mapper's thread, so it cannot catch the table in the middle of a
    // change. The cast is needed because posting an event takes a non-const object.
    return const_cast<KeyMapper*>(this)->OnMapperThread([this] { return m_handlers; });
}

// One handler may serve several chords, and while any is left its repeat and double-press state
// stay. Otherwise both pointers are dropped, so that neither dangles nor matches a new handler
// that happens to be made at the same address.
void KeyMapper::Forget(KeyHandler* handler)
{
    for (auto const& [chord, registered] : m_handlers)
        if (registered == handler)
            return;
    if (m_repeatHandler == handler)
        CancelRepeat();
    if (m_lastHandler == handler)
        m_lastHandler = nullptr;
}

// Several keys may share a modifier, but a key has one: a second call for the same code replaces
// the first.
void KeyMapper::AddModifier(int code, KeyModifier modifier)
{
    m_modifierKeys[code] = modifier;
}

void KeyMapper::AddModifiers()
{
    for (ModifierRow const& row : ModifierTable)
        for (KeyCode code : row.keys)
            if (code >= 0)
                AddModifier(code, row.modifier);
}

KeyMapper::KeyModifier KeyMapper::MapModifier(int code) const
{
    auto const found = m_modifierKeys.find(code);
    return found == m_modifierKeys.end() ? KeyModifier(0) : found->second;
}

QString KeyMapper::ModifierName(int value)
{
    for (ModifierRow const& row : ModifierTable)
        if (static_cast<int>(row.modifier) == value)
            return QString::fromLatin1(row.name);
    return QStringLiteral("Unknown modifier %1").arg(value);
}

// For 0x6 this gives "HELD_WEX, HELD_MACRO"; the unassigned flag 0x400000 comes out as "Unknown
// modifier 4194304". The bits are tested unsigned so that bit 31 can be shifted and tested like
// the others.
QString KeyMapper::ModifierNames(int value)
{
    QString names;
    for (int bit = 0; bit < 32; ++bit) {
        std::uint32_t const flag = std::uint32_t(1) << bit;
        if (!(static_cast<std::uint32_t>(value) & flag))
            continue;
        if (!names.isEmpty())
            names += QStringLiteral(", ");
        names += ModifierName(static_cast<int>(flag));
    }
    return names;
}

bool KeyMapper::MapKey(int code, unsigned int instance, KeyAction action)
{
    KeyId const key{code, instance};
    return OnMapperThread([&] { return DoMapKey(key, action); });
}

// Reads the shared list without locking, as does IsHeldTrigger; the caller must hold the shared
// lock.
bool KeyMapper::IsHeldKey(KeyId key) const
{
    return Contains(*m_heldKeys, key);
}

bool KeyMapper::IsHeldTrigger(KeyId key) const
{
    return Contains(*m_heldTriggers, key);
}

bool KeyMapper::DoMapKey(KeyId key, KeyAction action)
{
    KM_LOG(Os::Log::Debug, "MapKey( " << PhysName(key.code) << ", " << ActionName(action) << " )");
    LockGuard lock(*m_memLock);
    // Any key event ends the running repeat, even one that is then ignored.
    CancelRepeat();

    // A key that is already held passes even with short-cuts off, so that its release still gets
    // through when the setting changes while it is down.
    if (!KeyPanelSettings::Get().AreKeyboardShortcutsEnabled() && IsShortcutKey(key.code) && !IsHeldKey(key) &&
        !IsDigitKey(key.code)) {
        KM_LOG(Os::Log::Debug, "Keyboard shortcuts disabled, ignoring");
        return false;
    }

    KeyModifier const mod = MapModifier(key.code);
    switch (action) {
    case KeyPress:
        return Press(key, mod);
    case KeyRelease:
        return Release(key, mod);
    }
    return true;
}

// Looks the chord up before the key's own modifier joins the stack, so a modifier key is found
// under the modifiers held before it. The handlers called here likewise get the held keys without
// the new one.
bool KeyMapper::Press(KeyId key, KeyModifier mod)
{
    if (IsHeldKey(key)) {
        KM_LOG(Os::Log::Debug, "Key already held, ignoring");
        return false;
    }
    KeyHandler* handler = nullptr;
    KeyModifiers used;
    if (FindHandler(key, handler, used)) {
        KM_LOG(Os::Log::Debug, "handler->OnPress");
        handler->OnPress(*m_heldKeys, key);
        // OnPress may have taken its own chord off.
        auto const chord = m_handlers.find(KeyChord{used, KeyId{key.code, NoKeyInstance}});
        bool const registered = chord != m_handlers.end() && chord->second == handler;
        if (mod != 0) {
            // A modifier with a chord of its own fires on release, unless a
            // chord that uses it fires meanwhile.
            KM_LOG(Os::Log::Debug, "Dual purpose key, holding trigger");
            if (!IsHeldTrigger(key))
                m_heldTriggers->push_back(key);
        } else if (registered) {
            FireHandler(handler, key);
            // Drops the waiting triggers of the modifiers this chord used. After WEX with a key
            // that has a WEX chord, releasing WEX fires nothing; if the key's handler was found
            // with no modifiers, WEX still fires on release.
            ClearHeldTriggers(used);
            m_repeatHandler = handler;
            m_repeatKey = key;
            // A hold-off of 0 leaves the timer stopped, so the key does not repeat.
            if (unsigned int const holdOff = KeyPanelSettings::Get().GetHoldOffTime())
                m_clock->Start(holdOff);
        }
    }
    // Tested again because a handler called above may have mapped keys itself, and a key must not
    // stand in the list twice.
    if (!IsHeldKey(key))
        m_heldKeys->push_back(key);
    // A modifier is stacked once however many of its keys are down: with the panel's WEX and Ctrl
    // both held, the stack has a single 0x2.
    if (mod != 0 && !Contains(*m_keyModifiers, static_cast<std::uint32_t>(mod))) {
        KM_LOG(Os::Log::Debug, "Adding modifier " << ModifierName(static_cast<int>(mod)));
        m_keyModifiers->push_back(mod);
    }
    return true;
}

// Takes the key and its modifier off first, so that a dual-purpose key is looked up as it was on
// its press, without itself as a modifier.
bool KeyMapper::Release(KeyId key, KeyModifier mod)
{
    if (!IsHeldKey(key)) {
        KM_LOG(Os::Log::Debug, "Key not held, ignoring");
        return false;
    }
    EraseFirst(*m_heldKeys, key);
    if (mod != 0 && Contains(*m_keyModifiers, static_cast<std::uint32_t>(mod))) {
        // Another key of the same modifier may still be down: releasing Ctrl while the panel's WEX
        // is held keeps 0x2 on the stack.
        bool const stillHeld = std::any_of(m_heldKeys->begin(), m_heldKeys->end(),
                                           [&](KeyId const& held) { return MapModifier(held.code) == mod; });
        if (!stillHeld) {
            KM_LOG(Os::Log::Debug, "Removing modifier " << ModifierName(static_cast<int>(mod)));
            EraseFirst(*m_keyModifiers, static_cast<std::uint32_t>(mod));
        }
    }

    KeyHandler* handler = nullptr;
    KeyModifiers used;
    if (!FindHandler(key, handler, used))
        return true;
    if (IsHeldTrigger(key)) {
        KM_LOG(Os::Log::Debug, "Using held trigger");
        FireHandler(handler, key);
        ClearHeldTriggers(used);
        // ClearHeldTriggers goes by the modifiers of the chord, which usually leave out the key's
        // own, so its trigger is taken off separately.
        if (IsHeldTrigger(key)) {
            KM_LOG(Os::Log::Debug, "Clearing held trigger " << PhysName(key.code));
            EraseFirst(*m_heldTriggers, key);
        }
        // The fire may have taken the chord off.
        auto const chord = m_handlers.find(KeyChord{used, KeyId{key.code, NoKeyInstance}});
        if (chord == m_handlers.end() || chord->second != handler)
            return true;
    }
    KM_LOG(Os::Log::Debug, "handler->OnRelease");
    handler->OnRelease(*m_heldKeys, key);
    return true;
}

// Tries all held modifiers first and then drops them one at a time from the oldest. With WEX (0x2)
// pressed before RECORD (0x8000000) it looks for 0x8000002, then 0x8000000, then 0; WEX alone is
// not tried. The modifiers that matched are handed back, because the caller clears triggers by
// them.
bool KeyMapper::FindHandler(KeyId key, KeyHandler*& handler, KeyModifiers& modifiers)
{
    if (!m_keyModifiers->empty())
        KM_LOG(Os::Log::Debug, "Modifiers: " << ModifierNames(static_cast<int>(VecToKeyModifiers(0).toInt())));
    auto const size = static_cast<unsigned int>(m_keyModifiers->size());
    for (unsigned int i = 0; i <= size; ++i) {
        KeyModifiers const m = VecToKeyModifiers(i);
        auto const found = m_handlers.find(KeyChord{m, KeyId{key.code, NoKeyInstance}});
        if (found == m_handlers.end())
            continue;
        modifiers = m;
        handler = found->second;
        if (i == 0)
            KM_LOG(Os::Log::Debug, "handler found");
        else
            KM_LOG(Os::Log::Debug, "handler found by ignoring " << i << " modifier(s) and using modifier(s): "
                                                                << ModifierNames(static_cast<int>(m.toInt())));
        return true;
    }
    KM_LOG(Os::Log::Debug, "handler not found");
    return false;
}

// A double press is the same handler and key code fired again within the timeout, where a missing
// instance matches any. Each fire renews the stored time, so three quick presses give one OnFire
// and two OnFireDouble.
void KeyMapper::FireHandler(KeyHandler* handler, KeyId key)
{
    std::uint32_t const now = m_clock->Monotonic().Stamp();
    bool const sameInstance =
        key.instance == m_lastKey.instance || key.instance == NoKeyInstance || m_lastKey.instance == NoKeyInstance;
    // The unsigned difference stays right when the 32-bit stamp wraps: from 0xFFFFFF00 to 0x64 it
    // is 356 ms.
    bool const isDouble = handler == m_lastHandler && key.code == m_lastKey.code && sameInstance &&
                          now - m_lastFireTime <= KeyPanelSettings::Get().GetDoublePressTimeout();
    // Recorded before the call, so that a handler that takes itself off
    // during it leaves nothing behind to match a later one.
    m_lastHandler = handler;
    m_lastKey = key;
    m_lastFireTime = now;
    if (isDouble) {
        KM_LOG(Os::Log::Debug, "handler->OnFireDouble");
        handler->OnFireDouble(*m_heldKeys, key);
    } else {
        KM_LOG(Os::Log::Debug, "handler->OnFire");
        handler->OnFire(*m_heldKeys, key);
    }
}

// Joins the flags from the given stack position upwards; a position equal to the size gives no
// modifiers, which is FindHandler's last try.
KeyMapper::KeyModifiers KeyMapper::VecToKeyModifiers(unsigned int first) const
{
    std::uint32_t bits = 0;
    for (std::size_t i = first; i < m_keyModifiers->size(); ++i)
        bits |= (*m_keyModifiers)[i];
    return KeyModifiers::fromInt(static_cast<int>(bits));
}

// Removes each waiting key whose modifier is among those given; with no modifiers it removes
// nothing.
void KeyMapper::ClearHeldTriggers(KeyModifiers modifiers)
{
    auto const bits = static_cast<std::uint32_t>(modifiers.toInt());
    for (auto it = m_heldTriggers->begin(); it != m_heldTriggers->end();) {
        if (MapModifier(it->code) & bits) {
            KM_LOG(Os::Log::Debug, "Clearing held trigger " << PhysName(it->code));
            it = m_heldTriggers->erase(it);
        } else {
            ++it;
        }
    }
}

bool KeyMapper::IsHeld(KeyModifier modifier, bool clearTriggers)
{
    // Runs on the calling thread under the lock alone. A call from another thread therefore waits
    // while a key event and its handlers are being worked through.
    LockGuard lock(*m_memLock);
    bool const held = Contains(*m_keyModifiers, static_cast<std::uint32_t>(modifier));
    if (held && clearTriggers && !m_heldTriggers->empty()) {
        KM_LOG(Os::Log::Debug, "IsHeld( " << ModifierName(static_cast<int>(modifier)) << " )"
                                          << " clears held trigger ");
        ClearHeldTriggers(modifier);
    }
    return held;
}

void KeyMapper::ClearHeld()
{
    OnMapperThread([this] { DoClearHeld(); });
}

// The held list is shared, so keys that another process recorded are released too, through this
// process's handlers.
void KeyMapper::DoClearHeld()
{
    LockGuard lock(*m_memLock);
    // Emptied before the releases, since a key still waiting here would fire its handler when
    // released.
    m_heldTriggers->clear();
    while (!m_heldKeys->empty()) {
        KeyId const key = m_heldKeys->front();
        DoMapKey(key, KeyRelease);
        // Taking the key off by hand keeps the loop moving on, as it always looks at the front of
        // the list.
        if (IsHeldKey(key)) {
            KM_LOG(Os::Log::Error, " Held Key " << PhysName(key.code) << " was not clear properly in ClearHeld call. ");
            EraseFirst(*m_heldKeys, key);
        }
    }
}

void KeyMapper::CancelRepeat()
{
    m_repeatHandler = nullptr;
    m_repeatKey = KeyId{0, NoKeyInstance};
    // The clock is null once the destructor has let go of it.
    if (m_clock)
        m_clock->Stop();
}

void KeyMapper::OnRepeat()
{
    LockGuard lock(*m_memLock);
    // The repeat may have been cancelled after the timer expired but before this call got its
    // turn.
    if (!m_repeatHandler)
        return;
    m_repeatHandler->OnFireRepeat(*m_heldKeys, m_repeatKey);
    // The repeat goes on only while the handler that fired keeps its place.
    if (!m_repeatHandler)
        return;
    // The next wait starts after the handler returns, so its own running time adds to the
    // interval. With a hold-off of 500 and an interval of 100, repeats come at about 500, 600 and
    // 700 ms; an interval of 0 gives a single repeat.
    if (unsigned int const interval = KeyPanelSettings::Get().GetRepeatInterval())
        m_clock->Start(interval);
}
