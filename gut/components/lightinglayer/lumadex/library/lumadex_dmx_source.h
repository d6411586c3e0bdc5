#pragma once

// Which source drives single channels of a DMX processor's universes, and
// the level it gives: one entry per channel, collected by channel number in
// a universe and by DMX virtual device index in the node's map.

#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "system/xtti/glue.h"

#include <map>

namespace Lumadex {

class DmxSourceChannel {
public:
    static constexpr xtti::type_code TypeCode = 1396;

    DmxSourceChannel() = default;
    DmxSourceChannel(unsigned int source, unsigned char value) : m_source(source), m_value(value) {}

    unsigned int GetSource() const { return m_source; }
    void SetSource(unsigned int source) { m_source = source; }
    unsigned char GetValue() const { return m_value; }
    void SetValue(unsigned char value) { m_value = value; }

    bool operator==(DmxSourceChannel const&) const = default;

    static xtti::member_map const member_list;

private:
    // The playback knows sources 0 to 4 and takes any other for none.
    unsigned int m_source = 0;
    unsigned char m_value = 0;
};

// By channel number.
using DmxSourceUniverse = std::map<unsigned short, DmxSourceChannel>;
// By DMX virtual device index.
using DmxSourceMap = std::map<VirtualDevice::Index, DmxSourceUniverse>;

} // namespace Lumadex

XTTI_DECLARE(Lumadex::DmxSourceChannel);
XTTI_DECLARE(Lumadex::DmxSourceUniverse);
XTTI_DECLARE(Lumadex::DmxSourceMap);
