#pragma once

#include "programs/fanmon/Pause.h"

#include "testsupport/system/TempDir.h"

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace testsupport {

// A pause of the fan daemon that does not wait: it records each hold it is
// asked for with what the watched files hold at that moment, so that a kick's
// steps read back as the values written and held. After a given number of
// holds it tells the daemon to stop.
class RecordingPause : public Pause {
public:
    struct Held {
        std::chrono::milliseconds time;
        std::vector<std::string> contents;
    };

    explicit RecordingPause(std::vector<std::string> watched = {}) : m_watched(std::move(watched)) {}

    void StopAfter(std::size_t holds) { m_stopAfter = holds; }

    bool Hold(std::chrono::milliseconds time) override
    {
        if (Stopping())
            return false;
        Held held{time, {}};
        for (std::string const& path : m_watched)
            held.contents.push_back(TempDir::ReadFile(path));
        m_held.push_back(std::move(held));
        return !Stopping();
    }
    bool Stopping() const override { return m_held.size() >= m_stopAfter; }

    std::vector<Held> const& Holds() const { return m_held; }
    void Clear() { m_held.clear(); }
    // The total time held, as the daemon's own clock would have run.
    std::chrono::milliseconds Total() const
    {
        std::chrono::milliseconds total{0};
        for (Held const& held : m_held)
            total += held.time;
        return total;
    }

private:
    std::vector<std::string> m_watched;
    std::vector<Held> m_held;
    std::size_t m_stopAfter = std::numeric_limits<std::size_t>::max();
};

} // namespace testsupport
