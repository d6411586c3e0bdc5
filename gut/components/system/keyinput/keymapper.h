#pragma once

#include "system/keyinput/fid.h"
#include "system/keyinput/keycodes.h"
#include "system/keyinput/keymapperinterface.h"
#include "system/os/osclock.h"
#include "system/os/oslog.h"

#include <QEvent>
#include <QFlags>
#include <QObject>
#include <QString>
#include <QThread>

#include <boost/interprocess/allocators/allocator.hpp>
#include <boost/interprocess/containers/vector.hpp>
#include <boost/interprocess/managed_shared_memory.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

class KeyHandler;

using KeySegmentManager = boost::interprocess::managed_shared_memory::segment_manager;
// Keys held in the key mapper's shared segment, as every process sees them.
using KeyIdVector = boost::interprocess::vector<KeyId, boost::interprocess::allocator<KeyId, KeySegmentManager>>;

// Turns the raw key events of the front panel, the wings and the PC keyboard
// into calls on the key handlers registered for each chord: a set of held
// modifiers and one key.
//
// The held keys, the modifier stack and the dual-purpose keys waiting for
// their release live in a named shared-memory segment, so that every process
// of the machine that maps keys sees the same ones; a robust process-shared
// recursive lock in the segment guards them, so that a process that dies
// holding it does not freeze the others. The handler table, the repeat and the
// double-press state belong to each process.
//
// Every key event, every handler call and the auto-repeat run on the mapper's
// own thread, which runs a Qt event loop; a call from another thread waits
// for its turn there. A handler that is removed or replaced is never called
// afterwards. The process needs a QCoreApplication before the first mapper
// is made. The process's mapper is the one the message mapper reaches.
class KeyMapper : public QObject, public KeyMapperInterface {
    Q_OBJECT

public:
    enum KeyModifier : std::uint32_t {
        HELD_CHOOSE = 0x1,
        HELD_WEX = 0x2,
        HELD_MACRO = 0x4,
        HELD_OPEN = 0x8,
        HELD_ALT = 0x10,
        HELD_TAB = 0x20,
        HELD_NOT = 0x40,
        HELD_DELETE = 0x80,
        HELD_THRU = 0x100,
        HELD_PLUS = 0x200,
        HELD_TOUCH = 0x400,
        HELD_NEXT = 0x800,
        HELD_BACK = 0x1000,
        HELD_BACKSPACE = 0x2000,
        HELD_INTERSECT = 0x4000,
        HELD_MINUS = 0x8000,
        HELD_PERIOD = 0x10000,
        HELD_KNOCKOUT = 0x20000,
        HELD_MOVE = 0x40000,
        HELD_COPY = 0x80000,
        HELD_SET = 0x100000,
        HELD_SETUP = 0x200000,
        HELD_FAN = 0x800000,
        HELD_CUE = 0x1000000,
        HELD_LIST = 0x2000000,
        HELD_SCENE = 0x4000000,
        HELD_RECORD = 0x8000000,
        HELD_FIXTURE = 0x20000000,
        HELD_GROUP = 0x40000000,
    };
    using KeyModifiers = QFlags<KeyModifier>;

    // The key of the handler table: modifiers (compared as a signed number),
    // then key code, then instance.
    struct KeyChord {
        KeyModifiers modifiers;
        KeyId key;
        bool operator<(KeyChord const& other) const;
    };
    using HandlerMap = std::map<KeyChord, KeyHandler*>;

    // Time and the one-shot repeat timer. The mapper starts and stops the
    // timer on its own thread; on expiry the clock calls what the mapper gave
    // it, from any thread.
    class Clock {
    public:
        virtual ~Clock() = default;
        // Never goes back; the mapper reads its 32-bit stamps.
        virtual Os::MillisecondSource const& Monotonic() const = 0;
        // Arms the timer, replacing one already armed.
        virtual void Start(unsigned int ms) = 0;
        virtual void Stop() = 0;
        void SetExpiry(std::function<void()> expired) { m_expired = std::move(expired); }

    protected:
        void Expired() const
        {
            if (m_expired)
                m_expired();
        }

    private:
        std::function<void()> m_expired;
    };

    static constexpr char const* SegmentName = "KeyMapperSharedMemory";
    static constexpr std::size_t SegmentSize = 65536;

    // The process's mapper on the segment "KeyMapperSharedMemory", made and
    // installed for the message mapper on the first call. A failure to open the segment leaves as the shared-memory
    // library's exception, and the next call tries again.
    static KeyMapper* Get();

    // A mapper on the named segment, opened or created; with a clock of the
    // caller's (kept, not owned), or else the Qt timer and the monotonic clock.
    explicit KeyMapper(std::string segmentName = SegmentName, Clock* clock = nullptr);
    ~KeyMapper() override;
    KeyMapper(KeyMapper const&) = delete;
    KeyMapper& operator=(KeyMapper const&) = delete;

    // Registers the handler for the chord (instance NoKeyInstance: handlers
    // are looked up there only), replacing any other; the mapper owns none.
    void AddHandler(KeyModifiers modifiers, KeyId key, KeyHandler* handler);
    void AddHandler(KeyId key, KeyHandler* handler);
    // Takes the chord's handler off; once this returns the handler is not
    // called again unless registered anew.
    void RemoveHandler(KeyModifiers modifiers, KeyId key);
    // A copy of the handler table.
    HandlerMap Handlers() const;

    void AddModifier(int code, KeyModifier modifier);
    // The 60 keys of the console's 29 modifiers.
    void AddModifiers();
    // The key's modifier, 0 for a key that is none.
    KeyModifier MapModifier(int code) const;

    // Maps one event; false when it is ignored (a keyboard key while
    // short-cuts are off, a press of a key already held, a release of a key
    // not held).
    bool MapKey(int code, unsigned int instance, KeyAction action) override;
    // Whether the modifier (one flag) is held, by any process; with
    // clearTriggers, cancels the waiting dual-purpose keys of that modifier.
    bool IsHeld(KeyModifier modifier, bool clearTriggers);
    bool IsHeld(std::uint32_t modifier, bool clearTriggers) override
    {
        return IsHeld(static_cast<KeyModifier>(modifier), clearTriggers);
    }
    // Releases every held key in the order they went down, firing no trigger.
    void ClearHeld() override;

    static QString GetPhysName(int code) { return PhysName(code); }
    static QString GetFidName(FID fid) { return FIDName(fid); }
    // One flag's name; "Unknown modifier <value>" for anything else.
    static QString ModifierName(int value);
    // The set flags' names from bit 0 up, joined by ", ".
    static QString ModifierNames(int value);

protected:
    // Runs the calls that other threads hand to the mapper's thread.
    bool event(QEvent* event) override;

private:
    struct SharedLock;
    class LockGuard;
    class QtClock;
    struct Handoff;
    class CallEvent;
    using ModifierVector =
        boost::interprocess::vector<std::uint32_t, boost::interprocess::allocator<std::uint32_t, KeySegmentManager>>;

    // Runs the call on the mapper's thread and waits for it; at once when
    // already there. What it throws comes out here.
    template <class F>
    auto OnMapperThread(F&& call) -> decltype(call());
    // Posts run(call) to the mapper's thread and waits until it has run.
    void HandToMapperThread(void (*run)(void*), void* call);

    bool DoMapKey(KeyId key, KeyAction action);
    bool Press(KeyId key, KeyModifier mod);
    bool Release(KeyId key, KeyModifier mod);
    void DoClearHeld();
    bool FindHandler(KeyId key, KeyHandler*& handler, KeyModifiers& modifiers);
    void FireHandler(KeyHandler* handler, KeyId key);
    KeyModifiers VecToKeyModifiers(unsigned int first) const;
    void ClearHeldTriggers(KeyModifiers modifiers);
    void CancelRepeat();
    void OnRepeat();
    // After a handler left a chord: forgets it if no chord keeps it.
    void Forget(KeyHandler* handler);
    bool IsHeldKey(KeyId key) const;
    bool IsHeldTrigger(KeyId key) const;

    std::map<int, KeyModifier> m_modifierKeys;
    HandlerMap m_handlers;

    boost::interprocess::managed_shared_memory m_segment;
    KeyIdVector* m_heldKeys = nullptr;
    ModifierVector* m_keyModifiers = nullptr;
    KeyIdVector* m_heldTriggers = nullptr;
    SharedLock* m_memLock = nullptr;

    KeyHandler* m_repeatHandler = nullptr;
    KeyId m_repeatKey{0, NoKeyInstance};
    KeyHandler* m_lastHandler = nullptr;
    KeyId m_lastKey{0, NoKeyInstance};
    std::uint32_t m_lastFireTime = 0;

    std::unique_ptr<Clock> m_ownClock;
    Clock* m_clock;
    QThread m_thread;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(KeyMapper::KeyModifiers)

// "KeyMapper": every severity but Debug.
Os::Log::Context const& KeyMapperLogContext();

// Appends a Qt string as 8-bit text, up to its first zero byte.
qor::text_base<char>& operator<<(qor::text_base<char>& text, QString const& string);
