#pragma once

// What the development server needs of the playback-control library's
// start, which does not provide it yet, in least form: the playback group
// bound as the library starts, and the library's cuelist playback for each
// cuelist a master plays.

namespace DemoPlaybacks {

// Fills the playback library's hooks for the group and the cuelists;
// before pb::Initialize.
void Install();

} // namespace DemoPlaybacks
