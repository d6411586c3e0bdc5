/*
 * Builds the tree of log contexts, each a function-local static made at its first use and shared
 * from then on. A child's constructor arguments include a call to its parent's accessor, so the
 * parent is complete first whichever accessor is called first, even from a static initialiser, and
 * is destroyed after the child. The parent passed also sets the place in the tree:
 * FixturePublisher names Fixture, which names GearBox.
 */
#include "gearbox/model/gearbox_log.h"

namespace GearBox {

Os::Log::Context const& GearBoxLogContext()
{
    static Os::Log::Context const context("GearBox", Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& TreeNodeLogContext()
{
    static Os::Log::Context const context("TreeNode", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& FindLogContext()
{
    static Os::Log::Context const context("Find", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& TreeNodeListLogContext()
{
    static Os::Log::Context const context("TreeNodeList", GearBoxLogContext(), Os::Log::All);
    return context;
}

// Four contexts below name this one as their parent. Its own parent must not lead back to any of
// them: a circle of accessors would re-enter a static still being initialised, which is undefined
// behaviour.
Os::Log::Context const& FixtureLogContext()
{
    static Os::Log::Context const context("Fixture", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& RecieveLogContext()
{
    static Os::Log::Context const context("Recieve", FixtureLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& MessageLogContext()
{
    static Os::Log::Context const context("Message", FixtureLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& TreeNodePublisherLogContext()
{
    static Os::Log::Context const context("TreeNodePublisher", FixtureLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& FixturePublisherLogContext()
{
    static Os::Log::Context const context("FixturePublisher", FixtureLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& CitpFixtureLogContext()
{
    static Os::Log::Context const context("CitpFixture", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& KestrineFixtureLogContext()
{
    static Os::Log::Context const context("KestrineFixture", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace GearBox
