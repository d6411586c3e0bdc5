#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Asks the condition every step until it holds or the time is up; its last
// answer. For state that another thread or process reaches in its own time.
inline bool Eventually(std::function<bool()> const& condition, unsigned int ms, unsigned int stepMs = 50)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return condition();
}

} // namespace testsupport
