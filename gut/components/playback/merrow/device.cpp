#include "playback/merrow/device.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/engine_clock.h"
#include "playback/merrow/playback.h"

#include "system/os/oslog.h"
#include "system/xtti/archive_log.h"

#include <exception>

namespace {

constexpr std::uint32_t RefreshErrorSpacingMs = 1000;

} // namespace

PlayDevice::TierIterator PlayDevice::FindPlayelTier(PlayBack const& playback)
{
    for (auto it = m_tiers.begin(); it != m_tiers.end(); ++it)
        if (it->m_playback == &playback)
            return it;
    return TierIterator();
}

PlayDevice::TierIterator PlayDevice::FirstBelow(std::int32_t priority, bool orEqual)
{
    auto it = m_tiers.begin();
    while (it != m_tiers.end() &&
           (orEqual ? it->m_playback->m_priority > priority : it->m_playback->m_priority >= priority))
        ++it;
    return it;
}

PlayDevice::TierIterator PlayDevice::AddPlayelTier(PlayBack& playback)
{
    return m_tiers.insert(FirstBelow(playback.m_priority, false), new PlayelTier(playback));
}

PlayDevice::TierIterator PlayDevice::TierForPlayel(PlayBack& playback)
{
    for (auto it = m_tiers.begin(); it != m_tiers.end() && it->m_playback->m_priority >= playback.m_priority; ++it)
        if (it->m_playback == &playback)
            return it;
    return m_tiers.insert(FirstBelow(playback.m_priority, true), new PlayelTier(playback));
}

bool PlayDevice::AssertPlayelTier(TierIterator tier)
{
    TierIterator const front = FirstBelow(tier->m_playback->m_priority, true);
    if (front == tier)
        return false;
    m_tiers.insert(front, m_tiers.unlink(tier.get()));
    return true;
}

void PlayDevice::ReportRefreshFailure(std::uint32_t fixture)
{
    static bool s_reported = false;
    static Os::TimeMs s_lastReport;
    Os::TimeMs const t = pb::EngineLocalMs();
    if (s_reported && t - s_lastReport < RefreshErrorSpacingMs)
        return;
    s_reported = true;
    s_lastReport = t;
    qor::text_base<char> text(Os::Log::TextCapacity, 0);
    text << "Refresh of the device of fixture " << fixture << " failed: ";
    xtti::append_exception(text, std::current_exception());
    OS_LOG_TEXT(BossLogContext(), Os::Log::Error, text);
}
