#include "playback/merrow/parttimer.h"

#include "system/qorlib/fixed.h"

#include <algorithm>

void PartTimer::Init(Os::TimeMs start, int masterRate, unsigned itemId, FadeType type, unsigned length)
{
    m_start = start;
    m_masterRate = masterRate;
    m_itemId = itemId;
    m_fadeType = type;
    m_length = length;
    m_rate = RealTime;
    m_position = 0;
    m_offset = 0;
    m_masterOffset = 0;
    m_useCount = 0;
    m_persist = false;
}

void PartTimer::CheckExtendLength(unsigned length)
{
    m_length = std::max(m_length, length);
}

void PartTimer::ChangeRate(Os::TimeMs now, int rate)
{
    std::uint32_t const elapsed = now - m_start;
    m_offset += SMulSIRes16(static_cast<std::int32_t>(elapsed), m_rate - rate);
    m_rate = rate;
}

void PartTimer::ChangeMasterRate(Os::TimeMs now, int masterRate)
{
    std::uint32_t const elapsed = now - m_start;
    std::int32_t const t = static_cast<std::int32_t>(UMulUIRes16(elapsed, static_cast<std::uint32_t>(m_rate)));
    m_masterOffset += SMulSIRes16(t + m_offset, m_masterRate - masterRate);
    m_masterRate = masterRate;
}

void PartTimer::DoManual(int delta, bool persist)
{
    if (m_rate != 0) {
        m_persist = false;
        return;
    }
    m_persist = persist;
    std::int64_t const moved = std::int64_t{m_offset} + delta;
    m_offset = static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, 0, static_cast<std::int32_t>(m_length)));
}

void PartTimer::RunBackPastStart(std::int32_t p)
{
    // The master rate has run the part back past its start: it holds there.
    m_position = 0;
    if (m_masterRate != 0)
        m_offset = std::max(0, m_offset - SDivSIRes16(p, m_masterRate));
}

PartTimerKey::~PartTimerKey()
{
    if (!m_timer)
        return;
    if (m_timer->m_useCount && --m_timer->m_useCount)
        return;
    PartTimerList& list = *m_timer->m_list;
    list.erase(PartTimerList::iterator(m_timer));
}
