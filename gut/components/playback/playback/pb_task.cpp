/*
 * Streams the tasks of the playback cloud, a base with a sort value and a master fade that adds
 * levels, times and a target. Write passes to OnWrite, which the fade extends after calling the
 * base's, while Read is extended directly. Both sides must keep the same order, with the sort
 * value first.
 */
#include "playback/playback/pb_task.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "system/qorlib/stream.h"

namespace pb {

Task::Task(std::int32_t sort, std::uint16_t type, bool copyOnWrite)
    : cloud::Object(pb::Cloud(), GroupTask, type), m_sort(sort)
{
    // The parameter hides the member of the same name, so without this-> it would be assigned to
    // itself.
    this->copyOnWrite = copyOnWrite;
}

Task::Task(cloud::Cloud* owner, unsigned int group, std::uint16_t type, bool copyOnWrite)
    : cloud::Object(owner, group, type)
{
    this->copyOnWrite = copyOnWrite;
}

void Task::Read(qor::istream& stream)
{
    stream >> m_sort;
}

void Task::Write(qor::ostream& stream) const
{
    OnWrite(stream);
}

void Task::OnWrite(qor::ostream& stream) const
{
    stream << m_sort;
}

FadeMasterTask::FadeMasterTask(std::int32_t sort, std::uint32_t startLevel, std::uint32_t endLevel,
                               Os::TimeMs startTime, Os::TimeMs endTime, cloud::Guid const& target)
    : Task(sort, ObjCFadeMasterTask, false), m_startLevel(startLevel), m_endLevel(endLevel), m_startTime(startTime),
      m_endTime(endTime), m_target(target)
{}

// Sets no level, time or target; Read takes them from the stream.
FadeMasterTask::FadeMasterTask(cloud::Cloud* owner, unsigned int group) : Task(owner, group, ObjCFadeMasterTask, false)
{}

void FadeMasterTask::Read(qor::istream& stream)
{
    Task::Read(stream);
    stream >> m_startLevel >> m_endLevel >> m_startTime >> m_endTime >> m_target;
}

void FadeMasterTask::OnWrite(qor::ostream& stream) const
{
    Task::OnWrite(stream);
    stream << m_startLevel << m_endLevel << m_startTime << m_endTime << m_target;
}

} // namespace pb
