#pragma once

#include "system/os/oslog.h"

namespace GearBox {

// "GearBox", the root of the media-server model's contexts. Every context
// here lets all but Debug through, except the lists' "TreeNodeList".
Os::Log::Context const& GearBoxLogContext();
// "GearBox.TreeNode": creation, conversion, the stream form, resolutions.
Os::Log::Context const& TreeNodeLogContext();
// "GearBox.Find": the entry lines of the walks by path.
Os::Log::Context const& FindLogContext();
// "GearBox.TreeNodeList", all severities on.
Os::Log::Context const& TreeNodeListLogContext();
// "GearBox.Fixture" and, below it, "Recieve" (message handling), "Message"
// (the messages' own lines) and the two publishers'.
Os::Log::Context const& FixtureLogContext();
Os::Log::Context const& RecieveLogContext();
Os::Log::Context const& MessageLogContext();
Os::Log::Context const& TreeNodePublisherLogContext();
Os::Log::Context const& FixturePublisherLogContext();
// "GearBox.CitpFixture" and "GearBox.KestrineFixture".
Os::Log::Context const& CitpFixtureLogContext();
Os::Log::Context const& KestrineFixtureLogContext();

} // namespace GearBox
