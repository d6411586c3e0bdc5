#pragma once

#include <QObject>

namespace Os {
class TimeMs;
}

namespace ZubClock {
class Clock;
}

namespace cloud {

class Object;

// Hands the network clock's time warps to one object's OnTimeWarped, on the
// thread that reports the warp.
class TimeWarpDetector : public QObject {
    Q_OBJECT

public:
    explicit TimeWarpDetector(Object& owner) : m_owner(owner) {}
    ~TimeWarpDetector() override;

    // A failed connection is fatal: the object would miss every warp.
    void Subscribe(ZubClock::Clock& clock);
    // Nothing when not subscribed.
    void Unsubscribe();
    bool IsSubscribed() const { return m_clock != nullptr; }

public slots:
    void Detected(Os::TimeMs const& time);

private:
    Object& m_owner;
    ZubClock::Clock* m_clock = nullptr;
};

} // namespace cloud
