#pragma once

#include "playback/merrow/protocol.h"

#include <QString>

#include <cstdint>

namespace pb::Video {

// The output of a fixture patched to a video router: it joins the router's
// engine when patched, leaves it when unpatched or deleted, and hands the
// engine its parameter set every frame in which the set changed.
class Protocol : public ::Protocol {
public:
    static constexpr std::uint32_t NoFixture = 0xFFFFFFFF;

    Protocol() = default;
    ~Protocol() override;

    bool MatchesPatchRecType(Lumadex::PatchRecord const& record) const override;
    void Refresh(std::vector<PlayParam>& params) override;
    void Patch(Lumadex::PatchRecord const& record, std::uint32_t fixture) override;
    void Unpatch(Lumadex::PatchRecord const& record, std::uint32_t fixture) override;

    std::uint32_t Fixture() const { return m_fixId; }

private:
    std::uint32_t m_fixId = NoFixture;
    // The identifier patched, by which the fixture leaves with its device.
    QString m_patched;
};

} // namespace pb::Video
