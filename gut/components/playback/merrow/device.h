#pragma once

#include <cstdint>
#include <map>

struct PlayDeviceKey;

// The engine's side of one fixture. So far only its place in the schedule
// and a refresh that subclasses fill; its playel tiers, parameters and
// configuration from the patch come with the play devices.
class PlayDevice {
public:
    explicit PlayDevice(std::uint32_t fixture) : m_fixture(fixture) {}
    virtual ~PlayDevice() = default;
    PlayDevice(PlayDevice const&) = delete;
    PlayDevice& operator=(PlayDevice const&) = delete;

    virtual void Refresh() {}

    // Every device of the range, in schedule order.
    template <class Iterator>
    static void RefreshLoop1(Iterator first, Iterator last)
    {
        for (; first != last; ++first)
            first->second->Refresh();
    }

    std::uint32_t m_fixture;
};
