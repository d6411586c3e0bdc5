#pragma once

#include "gearbox/model/fixture.h"

namespace GearBox {

// A media server reached over CITP: group and type code 258.
class CitpFixture : public Fixture {
public:
    static constexpr std::uint32_t CloudGroupId = 258;
    static constexpr std::uint16_t TypeId = 258;

    CitpFixture(cloud::Cloud* cloud, unsigned int groupId);
    // In group 258 of the model's store, but replicated with type code 257:
    // the other nodes hold it as a plain Fixture in that group.
    explicit CitpFixture(qor::gstring const& name);
    CitpFixture(CitpFixture const&) = default;
    ~CitpFixture() override;

    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override;

    static void Initialize();
    static void Uninitialize();
    static FixtureList EnumerateFixtures();
    static TreeNodeList Enumerate();

private:
    static inline cloud::HGroup parray;
};

} // namespace GearBox
