#pragma once

#include "playback/merrow/protocol.h"

#include <cstdint>

namespace pb::PixelSource {

// The output of a fixture patched as a pixel source: it records the source
// against its plot's pixel map, makes the fixture's engine, which it alone
// ends, and hands the engine the fixture's parameters.
class Protocol : public ::Protocol {
public:
    static constexpr std::uint32_t NoFixture = 0xFFFFFFFF;

    Protocol() = default;
    // A device deleted without unpatching leaves no engine or state behind.
    ~Protocol() override;

    bool MatchesPatchRecType(Lumadex::PatchRecord const& record) const override;
    void Refresh(std::vector<PlayParam>& params) override;
    void Patch(Lumadex::PatchRecord const& record, std::uint32_t fixture) override;
    void Unpatch(Lumadex::PatchRecord const& record, std::uint32_t fixture) override;

    std::uint32_t m_fixId = NoFixture;
};

} // namespace pb::PixelSource
