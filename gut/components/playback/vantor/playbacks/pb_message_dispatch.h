#pragma once

#include "playback/playback/pb_console.h"

#include "system/keyinput/keyhandler.h"

#include <memory>

namespace pb {

class RateSensitivityTransponder;

// The console program's handling of the functional messages that change
// what a console shows, and the message cache they read. So far only the
// page change and the rate wheel's sensitivity.
class GutMessageDispatch {
public:
    // Loads the page of the show's page array with that item index onto the
    // console; filled by the page layer.
    using PageLoader = void (*)(HConsole const& console, unsigned int pageIndex);

    // FID_PLAYBACK_SETPAGE: a second data word below 0xFFFF is the item index
    // of the page for this node's console; true when it was handed on.
    static bool HandleSetPage(FunctionalMessage const& message);

    // The loader in use before.
    static PageLoader SetPageLoader(PageLoader loader);

    // Built once by the message cache's start, kept to the end.
    static std::unique_ptr<RateSensitivityTransponder> s_rateTransponder;
};

} // namespace pb
