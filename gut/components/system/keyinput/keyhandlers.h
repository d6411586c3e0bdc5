#pragma once

class KeyMapper;

namespace KeyHandlers {

// Installs the console's fixed key layout on the mapper: every chord of the
// front-panel keys and of the PC keyboard that does something, 519 chords on
// 229 keys, each with a handler of its own but for the one choose handler
// that the panel's and the keyboard's choose chords share. The handlers live
// until the process ends; a second call registers a fresh set over the first.
void RegisterKeyHandlers(KeyMapper& mapper);

} // namespace KeyHandlers
