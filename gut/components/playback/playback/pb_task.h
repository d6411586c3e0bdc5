#pragma once

#include "cloud/cloud_guid.h"
#include "cloud/cloud_object.h"
#include "system/os/ostime.h"

#include <cstdint>

namespace pb {

// Work to be done over time on the playbacks, shared by every node so that
// it goes on when the node that started it leaves. The control library's
// task list processes tasks in ascending sort number.
class Task : public cloud::Object {
public:
    // A new task in the playback cloud; `copyOnWrite` is the replicated
    // object's flag.
    Task(std::int32_t sort, std::uint16_t type, bool copyOnWrite);
    // The factory's: joins the group (none for -1), the sort left to Read.
    Task(cloud::Cloud* owner, unsigned int group, std::uint16_t type, bool copyOnWrite);

    void Read(qor::istream& stream) override;
    // Writes through OnWrite, which a kind extends.
    void Write(qor::ostream& stream) const final;
    virtual void OnWrite(qor::ostream& stream) const;

    std::int32_t Sort() const { return m_sort; }

protected:
    std::int32_t m_sort = 0;
};

// A playback's fader moved from one level to another between two network
// times. 30 bytes on the wire.
class FadeMasterTask : public Task {
public:
    FadeMasterTask(std::int32_t sort, std::uint32_t startLevel, std::uint32_t endLevel, Os::TimeMs startTime,
                   Os::TimeMs endTime, cloud::Guid const& target);
    // The factory's: both times 0, the target's counter all ones.
    FadeMasterTask(cloud::Cloud* owner, unsigned int group);

    void Read(qor::istream& stream) override;
    void OnWrite(qor::ostream& stream) const override;

    std::uint32_t StartLevel() const { return m_startLevel; }
    std::uint32_t EndLevel() const { return m_endLevel; }
    Os::TimeMs StartTime() const { return m_startTime; }
    Os::TimeMs EndTime() const { return m_endTime; }
    cloud::Guid const& Target() const { return m_target; }

private:
    std::uint32_t m_startLevel = 0;
    std::uint32_t m_endLevel = 0;
    Os::TimeMs m_startTime;
    Os::TimeMs m_endTime;
    cloud::Guid m_target{Gut::DeviceId(), cloud::Guid::InvalidSerial};
};

} // namespace pb
