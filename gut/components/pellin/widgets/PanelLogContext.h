#pragma once

namespace Os::Log {
class Context;
}

// "GutPegApplication": the panel's root log context, every severity but
// Debug unless set otherwise. The widgets log through it as the application
// above them does.
Os::Log::Context const& GutPegApplicationLogContext();
