#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/vector.h"

#include <cstdint>

namespace Lumadex {

// Status flags of function ids, read wherever a function behaves specially.
enum FuncStatus : std::uint16_t {
    FUNC_INTENSITY = 0x0001,     // dropped with the intensity of a look
    FUNC_NOT_CARRIED = 0x0002,   // no fixture parameter carries it itself
    FUNC_HAS_OFFSET = 0x0004,    // its offset partner holds its offset
    FUNC_OFFSET = 0x0008,        // an offset function: crossfade path 3
    FUNC_FLAG_0010 = 0x0010,     // kept in the exported table, no reader
    FUNC_FLAG_0020 = 0x0020,     // kept in the exported table, no reader
    FUNC_FLAG_0040 = 0x0040,     // kept in the exported table, no reader
    FUNC_FLAG_0080 = 0x0080,     // kept in the exported table, no reader
    FUNC_NOT_SCHEDULED = 0x0100, // left out of a fixture's schedule
    FUNC_FLAG_0200 = 0x0200,     // kept in the exported table, no reader
    FUNC_FLAG_0400 = 0x0400,     // kept in the exported table, no reader
    FUNC_PATH_3 = 0x0800,        // takes crossfade path 3
};

// One status word per function id, 0 to 8191: a flat table, so that the
// status of a function is one load without a lock.
class FuncIdStatusVec : public qor::vector<std::uint16_t> {
public:
    static constexpr unsigned int Size = 8192;

    FuncIdStatusVec();
    ~FuncIdStatusVec();
    FuncIdStatusVec(FuncIdStatusVec const&) = delete;
    FuncIdStatusVec& operator=(FuncIdStatusVec const&) = delete;

    std::uint16_t Get(unsigned int funcId) const { return funcId < size() ? (*this)[funcId] : 0; }
};

// Inline: the playback engine asks for every parameter it plays.
inline std::uint16_t FuncId::GetStatus() const
{
    return statusVec.Get(id);
}

// Fixtures, groups and types, each held once, in the order they were added.
class FgtMask : public qor::vector<FgtId> {
public:
    bool IsFgtMasked(unsigned int fgt) const;
    void AddFgt(unsigned int fgt);

    xtti::type_code GetTypeCode_private() const { return 787; }
    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::FgtMask);
